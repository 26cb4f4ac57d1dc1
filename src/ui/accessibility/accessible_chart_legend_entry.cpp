/*
 * Presents one legend entry as a check box and passes its actions back to the chart. Two
 * numberings meet here: index() is the place in the legend, while series() is the place in the
 * model that the layout maps it to. Name and visibility need the series; focus and toggling need
 * the legend place.
 */
#include "ui/accessibility/accessible_chart_legend_entry.h"

#include "ui/stacked_bar_chart.h"

namespace ui {

AccessibleChartLegendEntry::AccessibleChartLegendEntry(StackedBarChart* chart, int entry)
    : AccessibleActingPart(chart, entry) {}

StackedBarChart* AccessibleChartLegendEntry::chart() const {
  return static_cast<StackedBarChart*>(owner());
}

bool AccessibleChartLegendEntry::exists() const {
  return static_cast<std::size_t>(index()) < chart()->currentLayout().legend.size();
}

// Indexes the layout unchecked, so callers test isValid first.
int AccessibleChartLegendEntry::series() const {
  return chart()->currentLayout().legend[static_cast<std::size_t>(index())].series;
}

QRect AccessibleChartLegendEntry::localRect() const {
  return chart()->currentLayout().legend[static_cast<std::size_t>(index())].rect.toAlignedRect();
}

QString AccessibleChartLegendEntry::text(QAccessible::Text t) const {
  if (t != QAccessible::Name || !isValid()) return {};
  return chart()->model().series[static_cast<std::size_t>(series())].name;
}

QAccessible::State AccessibleChartLegendEntry::state() const {
  QAccessible::State state = AccessiblePart::state();
  state.checkable = true;
  state.focusable = true;
  // An entry no longer in the layout stops here, before series() would read past the legend's end.
  if (!isValid()) return state;
  state.checked = chart()->isSeriesVisible(series());
  state.focused = chart()->hasFocus() && index() == chart()->currentLegendEntry();
  return state;
}

QStringList AccessibleChartLegendEntry::actionNames() const { return {toggleAction(), pressAction()}; }

void AccessibleChartLegendEntry::doAction(const QString& actionName) {
  // Both names do the same thing, so sending toggle and then press restores the first state.
  if (isValid() && (actionName == toggleAction() || actionName == pressAction()))
    chart()->toggleLegendEntry(index());
}

}  // namespace ui
