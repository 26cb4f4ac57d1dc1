#pragma once

// The tooltip of a bar segment: its texts, where it goes and how it is painted.

#include "ui/bar_chart_layout.h"

#include <QPainter>
#include <QPolygonF>

namespace ui {

struct ChartTooltip {
  int segment = -1;
  QRectF box;
  ChartText header;  // the series name
  ChartText line;    // "<category> : <own value>"
  QPolygonF trend;   // the point's earlier figures as a line under the texts; empty for fewer than two
};

// Placed above the visible outer end of the segment, or below it when there is
// no room above, and kept inside the chart.
ChartTooltip layoutChartTooltip(const BarChartModel& model, const BarChartLayout& layout,
                                int segment);

// `entry` (0..1) is how far the entry animation has run.
void paintChartTooltip(QPainter& painter, const ChartTooltip& tooltip, const BarChartLook& look,
                       qreal entry);

}  // namespace ui
