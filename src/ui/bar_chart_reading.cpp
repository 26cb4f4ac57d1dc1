/*
 * Turns the laid-out segments of one category into a line of text for screen readers. It walks the
 * segments in layout order, so hidden or missing ones are left out simply because the layout has
 * none.
 */
#include "ui/bar_chart_reading.h"

#include "ui/bar_label_placement.h"

namespace ui {

namespace {

// A colour name counts only where the point sets its own colour; both lists may be shorter than
// the series list.
QString colorNameOf(const BarChartModel& model, const BarSegment& segment) {
  const BarPoint& point = model.points[static_cast<std::size_t>(segment.point)];
  const auto series = static_cast<std::size_t>(segment.series);
  const bool ownColor = series < point.colors.size() && point.colors[series];
  return ownColor && series < point.colorNames.size() ? point.colorNames[series] : QString();
}

QString readSegment(const BarChartModel& model, const BarSegment& segment) {
  QString text = model.series[static_cast<std::size_t>(segment.series)].name + u' ' +
                 dataLabelText(segment);
  const QString colorName = colorNameOf(model, segment);
  if (!colorName.isEmpty()) text += QStringLiteral(" (") + colorName + u')';
  return text;
}

}  // namespace

QString readCategory(const BarChartModel& model, const BarChartLayout& layout, int category) {
  QString reading;
  int lastPoint = -1;
  const auto endPoint = [&] {
    if (lastPoint < 0) return;
    const QString& note = model.points[static_cast<std::size_t>(lastPoint)].note;
    if (!note.isEmpty()) reading += QStringLiteral(", ") + note;
  };
  for (const BarSegment& segment : layout.segments) {
    if (segment.category != category) continue;
    // A note waits until its point's last segment is read: "A 160, B 200, note; A 90". This relies
    // on a point's segments being adjacent.
    if (lastPoint >= 0 && segment.point != lastPoint) endPoint();
    if (lastPoint >= 0) reading += segment.point == lastPoint ? QStringLiteral(", ") : QStringLiteral("; ");
    reading += readSegment(model, segment);
    lastPoint = segment.point;
  }
  // No later segment triggers the last point's note. An empty row adds nothing.
  endPoint();
  return reading;
}

}  // namespace ui
