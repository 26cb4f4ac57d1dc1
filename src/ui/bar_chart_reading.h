#pragma once

// What the chart says to assistive technology, from the same layout it paints.

#include "ui/bar_chart_layout.h"

#include <QString>

namespace ui {

// The figures of one category row: each visible segment's series name and
// the figure its data label writes, followed by what the segment's own
// colour means when the model names it, e.g. "Puntos Reales 160 (meta base),
// Puntos Proyectados 200". Elements that share the row are joined with "; ".
QString readCategory(const BarChartModel& model, const BarChartLayout& layout, int category);

}  // namespace ui
