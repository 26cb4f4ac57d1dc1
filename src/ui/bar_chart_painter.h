#pragma once

// Paints a laid-out bar chart; all geometry comes from the layout.

#include "ui/bar_chart_layout.h"

#include <QPainter>

namespace ui {

void paintBarChart(QPainter& painter, const BarChartLayout& layout, const BarChartLook& look);

}  // namespace ui
