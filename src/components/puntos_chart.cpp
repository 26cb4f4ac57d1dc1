#include "components/puntos_chart.h"

#include "ui/painting.h"

#include <utility>

namespace {

std::optional<QColor> colorOf(const std::optional<ArgbColor>& color) {
  if (!color) return std::nullopt;
  return ui::argb(*color);
}

// What a segment's colour says, for screen readers: the goal level it reached.
class GoalLevelNames {
 public:
  explicit GoalLevelNames(const consultaOperadoresState& state)
      : real_{{consultaOperadoresState::kColorDebajo, kBelow},
              {state.colorMetaBase, kBase},
              {state.colorMetaOptima, kOptima},
              {state.colorMetaIdeal, kIdeal}},
        projected_{{state.colorProyectadoBajo, kBelow},
                   {state.colorProyectadoBase, kBase},
                   {state.colorProyectadoOptima, kOptima},
                   {state.colorProyectadoIdeal, kIdeal}} {}

  std::vector<QString> of(const operadores& record) const {
    return {nameOf(real_, record.colorBarra), nameOf(projected_, record.colorProyectado)};
  }

 private:
  using Levels = std::pair<ArgbColor, const char*>[4];
  static constexpr const char* kBelow = "debajo de meta base";
  static constexpr const char* kBase = "meta base";
  static constexpr const char* kOptima = "meta óptima";
  static constexpr const char* kIdeal = "meta ideal";

  static QString nameOf(const Levels& levels, const std::optional<ArgbColor>& color) {
    if (!color) return {};
    for (const auto& [levelColor, name] : levels) {
      if (levelColor == *color) return QString::fromUtf8(name);
    }
    return {};
  }

  Levels real_;
  Levels projected_;
};

ui::BarPoint pointOf(const operadores& record, const GoalLevelNames& levels) {
  ui::BarPoint point;
  point.category = record.nombre_operador.value_or(QString()).trimmed();
  point.values = {record.puntos_reales, record.puntos_faltantes};
  point.colors = {colorOf(record.colorBarra), colorOf(record.colorProyectado)};
  point.colorNames = levels.of(record);
  return point;
}

}  // namespace

ui::BarChartModel puntosChartModel(const consultaOperadoresState& state) {
  ui::BarChartModel model;
  model.title = QStringLiteral("Puntos de Reparto");
  model.series = {{QStringLiteral("Puntos Reales"), ui::argb(consultaOperadoresState::kColorDebajo), 0},
                  {QStringLiteral("Puntos Proyectados"), ui::argb(state.colorProyectadoBajo), 5}};
  model.valueAxis = {0, 600, 50};
  const GoalLevelNames levels(state);
  model.points.reserve(static_cast<std::size_t>(state.listaOperadores.size()));
  for (const auto& record : state.listaOperadores) model.points.push_back(pointOf(record, levels));
  for (const auto& band : state.bandasMetas) {
    if (!band.visible) continue;
    QColor color = ui::argb(band.color);
    color.setAlphaF(static_cast<float>(color.alphaF() * band.opacity));
    model.bands.push_back({static_cast<double>(band.start), static_cast<double>(band.end), color});
  }
  return model;
}
