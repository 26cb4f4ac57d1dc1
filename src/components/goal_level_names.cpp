/*
 * Turns a segment's colour back into the name of its goal level by searching one of two tables,
 * real or projected, whose colours are copied from the dashboard state at construction.
 */
#include "components/goal_level_names.h"

namespace {

constexpr const char* kBelow = "debajo de meta base";
constexpr const char* kBase = "meta base";
constexpr const char* kOptima = "meta óptima";
constexpr const char* kIdeal = "meta ideal";

}  // namespace

GoalLevelNames::GoalLevelNames(const consultaOperadoresState& state)
    : real_{{consultaOperadoresState::kColorDebajo, kBelow},
            {state.colorMetaBase, kBase},
            {state.colorMetaOptima, kOptima},
            {state.colorMetaIdeal, kIdeal}},
      projected_{{state.colorProyectadoBajo, kBelow},
                 {state.colorProyectadoBase, kBase},
                 {state.colorProyectadoOptima, kOptima},
                 {state.colorProyectadoIdeal, kIdeal}} {}

QString GoalLevelNames::nameOf(const Levels& levels, const std::optional<ArgbColor>& color) {
  if (!color) return {};
  for (const auto& [levelColor, name] : levels) {
    // The first match wins, so levels sharing a colour would read as the lowest of them.
    if (levelColor == *color) return QString::fromUtf8(name);
  }
  return {};
}
