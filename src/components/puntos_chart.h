#pragma once

#include "components/consultaOperadoresState.h"
#include "ui/bar_chart_model.h"

// What the points chart shows of the dashboard's state: real and projected
// points per operator, coloured by goal, over the goal bands.
ui::BarChartModel puntosChartModel(const consultaOperadoresState& state);
// Each bar's change against the earlier period, after its value, and the
// branch's total against it in the title.
void addComparison(ui::BarChartModel& model, const QList<operadores>& points, const historial& comparison,
                   bool againstClose);
// The same for points and bands kept elsewhere (a wall's view), in the
// dashboard's colours.
ui::BarChartModel puntosChartModel(const consultaOperadoresState& palette, const QList<operadores>& points,
                                   const QList<PlotBand>& bands);
