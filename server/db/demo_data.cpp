/*
 * Builds the same Dataset on each call, from fixed tables and modular arithmetic instead of random
 * numbers. Each branch adds its own record, then one operator and one points record per index.
 * Both take the same name string, which is what ties the points to their operator.
 */
#include "db/demo_data.h"

#include "protocol/protocol.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace lumedra::service {
namespace {

struct DemoBranch {
  std::string_view code;
  std::string_view name;
  Goals goals;
  // Up to 24, the size of kFirstNames, a branch does not repeat a first name.
  int operators;
};

constexpr std::array kBranches = {
    DemoBranch{"12", "Centro Histórico", {150, 300, 450}, 14},
    DemoBranch{"27", "Coyoacán", {120, 260, 400}, 19},
    DemoBranch{"35", "Mérida Norte", {200, 350, 500}, 24},
};

// 24 distinct first names: a branch never repeats one, so names stay unique.
constexpr std::array<std::string_view, 24> kFirstNames = {
    "José",   "María",  "Andrés",   "Lucía",  "Martín",  "Sofía",  "Raúl",    "Inés",
    "Ramón",  "Mónica", "Héctor",   "Verónica", "Julián", "Begoña", "Íñigo", "Ángel",
    "Noé",    "Zoé",    "Tomás",    "Renée",  "Germán",  "Araceli", "Joaquín", "Débora"};
constexpr std::array<std::string_view, 13> kSurnames = {
    "Pérez",  "Gómez",   "Núñez",     "Ibáñez", "Sánchez", "Martínez", "Ordóñez",
    "Muñoz",  "Jiménez", "Rodríguez", "Domínguez", "Peña", "Cortés"};

constexpr double kChartMaximum = 600;

std::string operatorName(std::size_t branch, int index) {
  // The branch shifts where each list starts: branch 1, index 0 takes first name 5 and surname 3.
  // The factor 7 shares no divisor with 13, so thirteen indexes in a row get different surnames.
  const auto first = kFirstNames[(static_cast<std::size_t>(index) + branch * 5) % kFirstNames.size()];
  const auto last = kSurnames[(static_cast<std::size_t>(index) * 7 + branch * 3) % kSurnames.size()];
  return std::string(first) + " " + std::string(last);
}

// Earned points step through the whole range so that every goal class shows;
// the points still expected never push the total past the chart's end.
PointsRecord operatorPoints(std::size_t branch, int index, const std::string& name) {
  // 97 and 540 share no divisor, so steps do not repeat within a branch. They run from 0 to 539,
  // which puts reales between 15 and 554.
  const auto step = static_cast<double>((index * 97 + static_cast<int>(branch) * 41) % 540);
  const double reales = 15 + step;
  // Branch 0, index 5 has step 485 and reales 500; its 135 expected points are cut to 100, for a
  // total of exactly 600.
  const double faltantes =
      std::min(static_cast<double>((index * 53) % 140) + 10, kChartMaximum - reales);
  return {std::string(kBranches[branch].code), name, reales, faltantes, 0};
}

}  // namespace

Dataset demoDataset() {
  Dataset dataset;
  for (std::size_t branch = 0; branch < kBranches.size(); ++branch) {
    const DemoBranch& demo = kBranches[branch];
    dataset.branches.push_back({std::string(demo.code), std::string(demo.name), demo.goals, 0});
    for (int index = 0; index < demo.operators; ++index) {
      const std::string name = operatorName(branch, index);
      // Indexes 0, 3, 6 and so on are Foráneo, so a branch of 14 has 5 of them.
      const auto tipo = index % 3 == 0 ? protocol::tipo::kForaneo : protocol::tipo::kLocal;
      dataset.operators.push_back({std::string(demo.code), name, std::string(tipo), true, 0});
      dataset.points.push_back(operatorPoints(branch, index, name));
    }
  }
  return dataset;
}

}  // namespace lumedra::service
