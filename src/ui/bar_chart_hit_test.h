#pragma once

// What lies under a point of a laid-out bar chart.

#include "ui/bar_chart_layout.h"

namespace ui {

// Index of the topmost segment under `position` inside the plot, or -1.
int segmentAt(const BarChartLayout& layout, const QPointF& position);

// Index of the legend item under `position`, or -1.
int legendItemAt(const BarChartLayout& layout, const QPointF& position);

}  // namespace ui
