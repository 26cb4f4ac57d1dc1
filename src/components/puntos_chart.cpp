/*
 * Turns operators' points, goal bands and a palette into the model the bar chart draws. The
 * one-argument form passes the state's own lists to the general form and then, while a comparison
 * is shown, lets addComparison add notes, trends and the total to the finished model. Bars keep
 * the order of the operators, and addComparison relies on that.
 */
#include "components/puntos_chart.h"

#include "components/goal_level_names.h"
#include "components/period_change.h"
#include "ui/painting.h"

namespace {

std::optional<QColor> colorOf(const std::optional<ArgbColor>& color) {
  if (!color) return std::nullopt;
  return ui::argb(*color);
}

// Values, colours and colour names are parallel lists in the order of the model's series: real
// points first, projected second. The second value is the missing points, not the sum of both.
ui::BarPoint pointOf(const operadores& record, const GoalLevelNames& levels) {
  ui::BarPoint point;
  point.category = record.nombre_operador.value_or(QString()).trimmed();
  point.values = {record.puntos_reales, record.puntos_faltantes};
  point.colors = {colorOf(record.colorBarra), colorOf(record.colorProyectado)};
  point.colorNames = {levels.ofReal(record), levels.ofProjected(record)};
  return point;
}

}  // namespace

ui::BarChartModel puntosChartModel(const consultaOperadoresState& state) {
  ui::BarChartModel model = puntosChartModel(state, state.listaOperadores, state.bandasMetas);
  if (const historial* comparison = state.comparacionMostrada()) {
    addComparison(model, state.listaOperadores, *comparison, state.compararCierre);
  }
  return model;
}

// The model must have been built from these same points, since bar i is taken for operator i. The
// total is appended to the title, so a second call on one model would repeat it.
void addComparison(ui::BarChartModel& model, const QList<operadores>& points, const historial& comparison,
                   bool againstClose) {
  for (qsizetype i = 0; i < points.size(); ++i) {
    const historialOperador* row = period_change::rowOf(comparison, points[i]);
    const auto earlier = row ? period_change::earlierOf(*row, againstClose) : std::nullopt;
    ui::BarPoint& point = model.points[static_cast<std::size_t>(i)];
    // An operator without a row still gets a note, "nuevo", while its trend is left as it was.
    point.note = period_change::describe(points[i].puntos_reales, earlier);
    if (row) point.trend = period_change::closesOldestFirst(*row);
  }
  model.title += QStringLiteral(" · ") + period_change::describeTotal(points, comparison, againstClose);
}

ui::BarChartModel puntosChartModel(const consultaOperadoresState& palette, const QList<operadores>& points,
                                   const QList<PlotBand>& bands) {
  ui::BarChartModel model;
  model.title = QStringLiteral("Puntos de Reparto");
  model.series = {{QStringLiteral("Puntos Reales"), ui::argb(consultaOperadoresState::kColorDebajo), 0},
                  {QStringLiteral("Puntos Proyectados"), ui::argb(palette.colorProyectadoBajo), 5}};
  model.valueAxis = {0, 600, 50};
  const GoalLevelNames levels(palette);
  model.points.reserve(static_cast<std::size_t>(points.size()));
  for (const auto& record : points) model.points.push_back(pointOf(record, levels));
  for (const auto& band : bands) {
    if (!band.visible) continue;
    QColor color = ui::argb(band.color);
    // The band's opacity scales the alpha its colour already has: alpha 0.5 with opacity 0.4 gives
    // 0.2.
    color.setAlphaF(static_cast<float>(color.alphaF() * band.opacity));
    model.bands.push_back({static_cast<double>(band.start), static_cast<double>(band.end), color});
  }
  return model;
}
