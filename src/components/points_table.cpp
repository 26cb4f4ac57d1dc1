/*
 * Builds a table of texts from the operators' points, ready to be taken elsewhere. shownPoints
 * first makes sure an answer has been applied, then writes heading, columns and one row per
 * operator; while a comparison is shown, addChanges widens the table by two columns. Rows keep the
 * order of the state's operator list, which is how addChanges matches a row with its operator.
 */
#include "components/points_table.h"

#include "components/goal_level_names.h"
#include "components/period_change.h"

#include <algorithm>

namespace {

QString branchName(const consultaOperadoresState& state, const QString& code) {
  // Only the listed code is trimmed here, so the code passed in has to come without outer spaces
  // to be found.
  const auto found = std::find_if(state.listaSucursales.cbegin(), state.listaSucursales.cend(),
                                  [&code](const sucursales& branch) {
                                    return branch.sucursal && branch.sucursal->trimmed() == code;
                                  });
  if (found == state.listaSucursales.cend()) return {};
  return found->nombre_sucursal.value_or(QString()).trimmed();
}

QString branchCell(const QString& code, const QString& name) {
  const QString shown = name.isEmpty() ? code : QStringLiteral("%1 (%2)").arg(name, code);
  return QStringLiteral("Sucursal: ") + shown;
}

// The cells must follow the order of the columns set in shownPoints. The projected total is the
// sum of both figures: 120 real and 30 missing points give 150.
QStringList rowOf(const operadores& record, const GoalLevelNames& levels) {
  return {spreadsheetText(record.nombre_operador.value_or(QString()).trimmed()),
          spreadsheetNumber(record.puntos_reales), spreadsheetNumber(record.puntos_faltantes),
          spreadsheetNumber(record.puntos_reales + record.puntos_faltantes), levels.ofReal(record)};
}

// The earlier figure each bar is set against and the change, as the chart says it.
void addChanges(TextTable& table, const consultaOperadoresState& state, const historial& comparison) {
  table.columns.append({state.compararCierre ? QStringLiteral("Cierre del periodo anterior")
                                             : QStringLiteral("Mismo momento del periodo anterior"),
                        QStringLiteral("Cambio")});
  // Row i belongs to operator i, so the table must already hold a row for each operator.
  for (qsizetype i = 0; i < state.listaOperadores.size(); ++i) {
    const operadores& record = state.listaOperadores[i];
    const historialOperador* row = period_change::rowOf(comparison, record);
    const auto earlier = row ? period_change::earlierOf(*row, state.compararCierre) : std::nullopt;
    // Both cells are added even without an earlier figure, the first one empty and the second
    // "nuevo", so that the rows stay as wide as the columns.
    table.rows[i].append({earlier ? spreadsheetNumber(*earlier) : QString(),
                          period_change::describe(record.puntos_reales, earlier)});
  }
}

}  // namespace

QString PointsTable::fileName(const QString& extension) const {
  // All three texts are filled in at once, so a "%2" inside a branch code would not be replaced.
  return QStringLiteral("puntos-%1-%2.%3")
      .arg(sucursal, momento.toString(QStringLiteral("yyyy-MM-dd-HHmm")), extension);
}

bool hasShownPoints(const consultaOperadoresState& state) {
  return state.shownPointsOrigin && state.ultimaActualizacion;
}

std::optional<PointsTable> shownPoints(const consultaOperadoresState& state) {
  // Both optionals are dereferenced below, so this check has to come first.
  if (!hasShownPoints(state)) return std::nullopt;
  const auto& [sucursal, tipo] = *state.shownPointsOrigin;
  PointsTable shown{sucursal, *state.ultimaActualizacion, {}};
  shown.table.heading = {branchCell(sucursal, branchName(state, sucursal)), QStringLiteral("Filtro: ") + tipo,
                         QStringLiteral("Datos: ") + shown.momento.toString(QStringLiteral("dd/MM/yyyy HH:mm"))};
  shown.table.columns = {QStringLiteral("Operador"), QStringLiteral("Puntos reales"),
                         QStringLiteral("Puntos faltantes"), QStringLiteral("Total proyectado"),
                         QStringLiteral("Meta alcanzada")};
  const GoalLevelNames levels(state);
  for (const operadores& record : state.listaOperadores) shown.table.rows.append(rowOf(record, levels));
  // Runs last because it extends the columns and rows made above.
  if (const historial* comparison = state.comparacionMostrada()) addChanges(shown.table, state, *comparison);
  return shown;
}
