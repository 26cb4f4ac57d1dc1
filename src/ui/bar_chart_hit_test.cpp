#include "ui/bar_chart_hit_test.h"

namespace ui {

int segmentAt(const BarChartLayout& layout, const QPointF& position) {
  if (!layout.plot.contains(position)) return -1;
  // Later segments are painted over earlier ones, so they are hit first.
  for (std::size_t i = layout.segments.size(); i-- > 0;) {
    if (layout.segments[i].rect.contains(position)) return static_cast<int>(i);
  }
  return -1;
}

int legendItemAt(const BarChartLayout& layout, const QPointF& position) {
  for (std::size_t i = 0; i < layout.legend.size(); ++i) {
    if (layout.legend[i].rect.contains(position)) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace ui
