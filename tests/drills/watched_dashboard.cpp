/*
 * Drives a dashboard state through start, branch and filter choices, and keeps what it shows for a
 * drill to examine. Messages are sorted by title as they arrive. On each render request, and just
 * before each choice, the goals and points are compared with the last ones seen; changed data that
 * does not belong to the current selection is noted as misapplied.
 */
#include "watched_dashboard.h"

#include "drill_service.h"

namespace {

QStringList operatorsOf(const consultaOperadoresState& state) {
  QStringList list;
  for (const auto& record : state.listaOperadores) {
    // The points are part of the text, so a new answer for the same operator still counts as a
    // change: "A#5" becomes "A#6".
    list << record.nombre_operador.value_or(QStringLiteral("?")) + u'#' +
                QString::number(record.puntos_reales);
  }
  return list;
}

bool sameGoals(const std::optional<metas>& a, const std::optional<metas>& b) {
  // Two absent goals are equal, and an absent one differs from any present one; past this line
  // both can be dereferenced.
  if (!a || !b) return a.has_value() == b.has_value();
  return a->meta_base == b->meta_base && a->meta_optima == b->meta_optima && a->meta_ideal == b->meta_ideal;
}

}  // namespace

WatchedDashboard::WatchedDashboard(std::chrono::milliseconds refreshPeriod, Answers answers)
    : answers_(answers), state_(refreshPeriod) {
  connect(&state_, &consultaOperadoresState::messageRequested, this,
          [this](const QString& message, const QString& title) {
            (title == u"Error" ? errors_ : notices_) << message;
          });
  connect(&state_, &consultaOperadoresState::renderRequested, this, &WatchedDashboard::checkOwnership);
}

void WatchedDashboard::start() {
  state_.initState();
  state_.build();
}

void WatchedDashboard::selectBranch(const QString& code) {
  // Must run before the selection changes: data applied under the old branch would otherwise be
  // judged against the new one and wrongly noted.
  checkOwnership();
  state_.seleccionaSucursal(code);
}

void WatchedDashboard::selectFilter(const QString& filter) {
  checkOwnership();
  state_.seleccionaFiltro(filter);
}

QString WatchedDashboard::selectedBranch() const {
  return state_.sucursalSeleccionada.value_or(QString()).trimmed();
}

// Every render follows the changes that asked for it with no user input in
// between, so what changed since the last check was applied under the
// selection still in place.
void WatchedDashboard::checkOwnership() {
  if (answers_ == Answers::Untagged) return;
  const QStringList operators = operatorsOf(state_);
  // Only a change is judged. After a new choice the previous points may still be listed, and they
  // are not held against the new selection while they stay as they were.
  if (operators != lastOperators_) {
    const QString owner = DrillService::operatorOf(selectedBranch(), state_.filtroTipo);
    for (const auto& record : state_.listaOperadores) {
      if (record.nombre_operador != owner) {
        misapplied_ << QStringLiteral("points of %1 shown under %2")
                           .arg(record.nombre_operador.value_or(QString()), owner);
      }
    }
    // Remembered even when misapplied, so the same wrong list is noted once and not again at every
    // render.
    lastOperators_ = operators;
  }
  if (!sameGoals(state_.metasSucursal, lastGoals_)) {
    // Goals that were cleared belong to nobody, so they update the snapshot without being noted.
    if (state_.metasSucursal && !sameGoals(state_.metasSucursal, DrillService::goalsOf(selectedBranch()))) {
      misapplied_ << QStringLiteral("goals with base %1 shown under branch %2")
                         .arg(state_.metasSucursal->meta_base)
                         .arg(selectedBranch());
    }
    lastGoals_ = state_.metasSucursal;
  }
}

bool WatchedDashboard::showsFresh(const QString& branch, const QString& filter, qint64 answeredBefore) const {
  return !state_.cargando && state_.listaOperadores.size() == 1 &&
         state_.listaOperadores[0].nombre_operador == DrillService::operatorOf(branch, filter) &&
         state_.listaOperadores[0].puntos_reales > static_cast<double>(answeredBefore) &&
         sameGoals(state_.metasSucursal, DrillService::goalsOf(branch));
}

QString WatchedDashboard::describe() const {
  return QStringLiteral("branch \"%1\", filter %2, loading %3, querying %4, goals base %5, points [%6], "
                        "errors [%7], misapplied [%8]")
      .arg(state_.sucursalSeleccionada.value_or(QStringLiteral("(none)")), state_.filtroTipo)
      .arg(state_.cargando)
      .arg(state_.consultando)
      .arg(state_.metasSucursal ? QString::number(state_.metasSucursal->meta_base) : QStringLiteral("(none)"))
      .arg(operatorsOf(state_).join(u", "), errors_.join(u" | "), misapplied_.join(u" | "));
}
