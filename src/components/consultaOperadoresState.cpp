/*
 * Holds the dashboard's data and decides what to fetch and when. The branch list leads to a
 * selected branch, then to its goals, and the goals' answer asks for the points, which may be
 * followed by a history for comparison. Answers arrive later and are checked against the current
 * selection or the newest request number before they are shown. Visible changes go through
 * setState(), which merges redraws into one queued renderRequested. Errors and warnings leave as
 * messageRequested, and the chosen branch, filter and comparison are kept in the preference store.
 */
#include "components/consultaOperadoresState.h"

#include "backend/app_error.h"
#include "backend/console.h"
#include "backend/database_connect.h"
#include "build_config.h"
#include "components/goal_class.h"
#include "components/number_pattern.h"
#include "theme_locale/app_theme.h"
#include "theme_locale/preference_values.h"

#include <algorithm>
#include <limits>

namespace {

const QString kSucursalKey = QStringLiteral("sucursalFiltro");
const QString kFiltroKey = QStringLiteral("filtro");
const QString kComparacionCierreKey = QStringLiteral("compararPeriodoCompleto");

// level ∓ 1 without overflowing at the ends of the 64-bit range.
std::int64_t saturatedAdd(std::int64_t level, std::int64_t step) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  // The limit is moved instead of the level, so the test itself cannot overflow. At the maximum
  // with step 1, level is greater than kMax - 1 and the maximum is returned.
  if (step > 0 && level > kMax - step) return kMax;
  if (step < 0 && level < kMin - step) return kMin;
  return level + step;
}

// A goal is drawn as a thin band around its level: 500 becomes 499 to 501. At an end of the range
// the band is only one unit wide.
PlotBand goalBand(std::int64_t level, ArgbColor color) {
  PlotBand band;
  band.start = saturatedAdd(level, -1);
  band.end = saturatedAdd(level, 1);
  band.color = color;
  return band;
}

}  // namespace

consultaOperadoresState::consultaOperadoresState(std::chrono::milliseconds refreshPeriod,
                                                 QObject* parent)
    : QObject(parent) {
  // Only the interval is set here; the timer starts with the first build().
  refreshTimer_.setInterval(refreshPeriod);
  connect(&refreshTimer_, &QTimer::timeout, this, &consultaOperadoresState::refresca);
}

consultaOperadoresState::~consultaOperadoresState() = default;

std::chrono::milliseconds consultaOperadoresState::defaultRefreshPeriod() {
  return std::chrono::seconds(build_config::kRefreshSeconds);
}

// The change runs at once, while the render waits for the event loop. Several calls in a row, or
// one nested in another, therefore give one render that sees all their changes.
void consultaOperadoresState::setState(const std::function<void()>& change) {
  // Asked first, so that a change that throws half-way still shows.
  if (!renderPending_) {
    renderPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          // Cleared before emitting, so a change made while rendering queues another render and is
          // not lost.
          renderPending_ = false;
          emit renderRequested();
        },
        Qt::QueuedConnection);
  }
  change();
}

void consultaOperadoresState::initState() { cargaPreferencias(); }

void consultaOperadoresState::build() {
  // One repeating timer for the life of the screen, whatever renders happen.
  if (!refreshTimer_.isActive() && !refreshSuspended_) refreshTimer_.start();
}

void consultaOperadoresState::suspendeActualizacion() {
  // Stopping the timer is not enough: build() runs on every render, those of the wall included,
  // and would start it again without this flag.
  refreshSuspended_ = true;
  refreshTimer_.stop();
}

void consultaOperadoresState::reanudaActualizacion() {
  refreshSuspended_ = false;
  refreshTimer_.start();
  refresca();
}

const QStringList& consultaOperadoresState::filtros() {
  static const QStringList options = {QStringLiteral("Local"), QStringLiteral("Foráneo"),
                                      QStringLiteral("Todos")};
  return options;
}

// The whole trimmed text must be a decimal number: " 012 " gives 12, while "12a" and an empty text
// give nothing.
std::optional<std::int64_t> consultaOperadoresState::numeroSucursal(const QString& code) {
  bool ok = false;
  const qlonglong value = code.trimmed().toLongLong(&ok, 10);
  if (!ok) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

void consultaOperadoresState::cargaPreferencias() {
  // The stored choices are read before the branch list is requested, so applyBranchList() finds a
  // stored branch and does not pick the first one. Without a store the default values stay.
  preferencias = AppTheme::initialize();
  if (preferencias) {
    if (const auto stored = preference_values::readText(*preferencias, kSucursalKey)) {
      setState([&] { sucursalSeleccionada = *stored; });
    }
    if (const auto stored = preference_values::readText(*preferencias, kFiltroKey)) {
      setState([&] { filtroTipo = *stored; });
    }
    if (const auto stored = preference_values::readBool(*preferencias, kComparacionCierreKey)) {
      setState([&] { compararCierre = *stored; });
    }
  }
  cargaSucursales();
}

void consultaOperadoresState::cargaSucursales() {
  // Keeps refresca() from sending a second request while this one is running.
  branchListInFlight_ = true;
  DatabaseProvider::getSucursales()
      .then([this, alive = alive()](QList<sucursales> list) {
        // The answer may come after this object is gone, so this test has to precede any use of a
        // member.
        if (!alive) return;
        branchListInFlight_ = false;
        applyBranchList(std::move(list));
      })
      .onFailed([this, alive = alive()](const std::exception& failure) {
        if (!alive) return;
        branchListInFlight_ = false;
        report(failure);
      });
}

void consultaOperadoresState::applyBranchList(QList<sucursales> list) {
  setState([&] {
    listaSucursales = std::move(list);
    branchListReceived_ = true;
  });
  // Sent before any goals are requested, so a listener can start the wall and suspend this state
  // first; the test below then sees it.
  emit branchListArrived();
  // The wall, started by the list, asks for its own data; resuming asks for this.
  if (refreshSuspended_) return;
  setState([&] {
    if (sucursalSeleccionada) {
      consultaMetas();
      return;
    }
    const auto first = std::find_if(listaSucursales.cbegin(), listaSucursales.cend(),
                                     [](const sucursales& branch) { return branch.sucursal.has_value(); });
    if (first == listaSucursales.cend()) {
      // Passes out through setState() and the continuation into onFailed() of cargaSucursales(),
      // which reports it. With no branch selected, the next refresh asks for the list again.
      throw AppError(QStringLiteral("El servicio no devolvió ninguna sucursal con código"));
    }
    sucursalSeleccionada = first->sucursal->trimmed();
    // Stores the automatic choice and requests its goals, just as for a branch the user picks.
    guardaSucursal();
  });
}

void consultaOperadoresState::consultaMetas() { startGoalsRequest(); }

// Returns false, after reporting it, when the code is not a number; nothing is sent then and
// guardaSucursal() does not store the code.
bool consultaOperadoresState::startGoalsRequest() {
  const QString code = sucursalSeleccionada.value_or(QString());
  const auto number = numeroSucursal(code);
  if (!number) {
    report(AppError(QStringLiteral("El código de sucursal \"%1\" no es un número entero").arg(code)));
    return false;
  }
  const QString branch = code.trimmed();
  // Remembers only the latest branch asked for; refresca() compares it with the selection to avoid
  // asking twice.
  goalsInFlight_ = branch;
  DatabaseProvider::getMetas(*number)
      .then([this, alive = alive(), branch](const metas& goals) {
        if (alive) applyGoals(branch, goals);
      })
      .onFailed([this, alive = alive(), branch](const std::exception& failure) {
        if (alive) goalsFailed(branch, failure);
      });
  return true;
}

void consultaOperadoresState::endGoalsRequest(const QString& sucursal) {
  // If branch 1 and then branch 2 were requested, the late answer for 1 must leave the mark for 2
  // in place.
  if (goalsInFlight_ == sucursal) goalsInFlight_.reset();
}

void consultaOperadoresState::goalsFailed(const QString& sucursal, const std::exception& failure) {
  endGoalsRequest(sucursal);
  report(failure);
}

void consultaOperadoresState::applyGoals(const QString& sucursal, const metas& goals) {
  endGoalsRequest(sucursal);
  // A late answer for a branch no longer selected would show its goals
  // under another branch's name.
  if (trimmedSelection() != sucursal) return;
  setState([&] {
    metasSucursal = goals;
    goalsBranch_ = sucursal;
    cargando = false;
    // A points request for the previous branch may still be running, and consultaPuntos() below
    // would return at once if this stayed true. The old answer does no harm, because its request
    // number is no longer the newest.
    consultando = false;
    // The editor's texts are replaced only when goals arrive. A periodic refresh with the goals
    // already loaded asks just for points, so it does not disturb an edit in progress.
    controlPrimerLimite = std::make_unique<TextController>(number_pattern::format(goals.meta_base));
    controlSegundoLimite = std::make_unique<TextController>(number_pattern::format(goals.meta_optima));
    controlTercerLimite = std::make_unique<TextController>(number_pattern::format(goals.meta_ideal));
    generaLimitesGrafica();
    consultaPuntos();
  });
}

void consultaOperadoresState::consultaPuntos() {
  // A call during a running request is dropped, not queued; followFilterChange() catches the case
  // where that would lose a new filter.
  if (consultando) return;
  const auto branch = trimmedSelection();
  if (!branch) return;  // nothing can be asked without a branch
  setState([&] { consultando = true; });
  // The branch and filter are copied at the time of asking, so the answer can be compared with
  // what is selected when it arrives.
  const PointsRequest request{++lastPointsRequest_, *branch, filtroTipo};
  DatabaseProvider::getPuntosOperadores(request.sucursal, request.tipo)
      .then([this, alive = alive(), request](QList<operadores> list) {
        if (alive) applyPoints(request, std::move(list));
      })
      .onFailed([this, alive = alive(), request](const std::exception& failure) {
        if (alive) pointsFailed(request, failure);
      });
}

void consultaOperadoresState::applyPoints(const PointsRequest& request, QList<operadores> list) {
  // Only the newest request owns the in-flight flag and the chart.
  if (request.id != lastPointsRequest_) return;
  // Even the newest answer can be outdated if the user has chosen another branch or filter
  // meanwhile. Its points are then dropped, but the in-flight flag is still cleared.
  const bool stillSelected = trimmedSelection() == request.sucursal && filtroTipo == request.tipo;
  setState([&] {
    if (stillSelected) {
      listaOperadores = std::move(list);
      // Choosing a filter early can bring points before the goals. They stay without colours until
      // applyGoals() asks for the points again.
      if (goalsLoadedForSelection()) {
        for (auto& record : listaOperadores) asignaColores(record);
      }
      if (metasSucursal) cargando = false;
      ultimaActualizacion = QDateTime::currentDateTime();
      shownPointsOrigin = PointsOrigin{request.sucursal, request.tipo};
    }
    consultando = false;
  });
  // Asked for only after shownPointsOrigin is set, since applyComparison() rejects an answer that
  // does not match it.
  if (stillSelected && DatabaseProvider::ofreceHistorial()) consultaHistorial(request.sucursal, request.tipo);
  followFilterChange(request);
}

// The comparison is extra: its failure is one line on standard output and
// hides it until the next good answer; nothing waits for it.
void consultaOperadoresState::consultaHistorial(const QString& sucursal, const QString& tipo) {
  DatabaseProvider::getHistorial(sucursal, tipo, kPeriodosComparados)
      .then([this, alive = alive()](historial answer) {
        if (alive) applyComparison(std::move(answer));
      })
      .onFailed([this, alive = alive()](const std::exception& failure) {
        if (!alive) return;
        imprimeFaltaComparacion(failure);
        setState([&] { comparacion.reset(); });
      });
}

void consultaOperadoresState::applyComparison(historial answer) {
  // An answer for a choice no longer on screen belongs to no bar shown.
  if (!shownPointsOrigin || answer.sucursal != shownPointsOrigin->sucursal ||
      answer.tipo != shownPointsOrigin->tipo) {
    return;
  }
  setState([&] { comparacion = std::move(answer); });
}

const historial* consultaOperadoresState::comparacionMostrada() const {
  if (!comparacion || !shownPointsOrigin) return nullptr;
  // Checked again on reading, because the points may have moved to another branch or filter since
  // the comparison was stored.
  const bool same = comparacion->sucursal == shownPointsOrigin->sucursal && comparacion->tipo == shownPointsOrigin->tipo;
  // Points into this object, so it must not be kept past the next change of comparacion.
  return same ? &*comparacion : nullptr;
}

void consultaOperadoresState::seleccionaComparacionCierre(bool againstClose) {
  setState([&] { compararCierre = againstClose; });
  preferencias = AppTheme::initialize();
  storePreference(kComparacionCierreKey, againstClose ? QStringLiteral("true") : QStringLiteral("false"));
}

void consultaOperadoresState::pointsFailed(const PointsRequest& request,
                                           const std::exception& failure) {
  // Failures of older requests are reported too, but the in-flight flag belongs to the newest one
  // and must not be cleared for them.
  const bool newest = request.id == lastPointsRequest_;
  if (newest) setState([&] { consultando = false; });
  report(failure);
  if (newest) followFilterChange(request);
}

// A filter chosen while a request was in flight is fetched as soon as that
// request ends, not at the next refresh. A new branch needs no such rule: its
// goals answer asks for its points.
void consultaOperadoresState::followFilterChange(const PointsRequest& finished) {
  if (finished.tipo != filtroTipo && trimmedSelection() == finished.sucursal) consultaPuntos();
}

void consultaOperadoresState::guardaSucursal() {
  // A code that is not a number is not stored, so the preference keeps its previous value.
  if (!startGoalsRequest()) return;
  preferencias = AppTheme::initialize();
  storePreference(kSucursalKey, trimmedSelection().value_or(QString()));
}

void consultaOperadoresState::guardaFiltro() {
  // Does nothing if a request is running; the end of that request then fetches the new filter.
  consultaPuntos();
  preferencias = AppTheme::initialize();
  storePreference(kFiltroKey, filtroTipo);
}

void consultaOperadoresState::storePreference(const QString& key, const QString& value) {
  // Written in the background by the store; a failed write is not reported.
  if (preferencias) preferencias->setValue(key, value);
}

void consultaOperadoresState::muestraError(const QString& error, const QString& trace) {
  imprimeError(error, trace);
  emit messageRequested(error, QStringLiteral("Error"));
}

void consultaOperadoresState::imprimeFaltaComparacion(const std::exception& failure) {
  console::printLine(QStringLiteral("Comparación con el periodo anterior no disponible: ") +
                     AppError::from(failure).text());
}

void consultaOperadoresState::imprimeError(const QString& error, const QString& trace) {
  console::printLine(error);
  console::printLine(trace);
}

void consultaOperadoresState::report(const std::exception& failure) {
  const AppError error = AppError::from(failure);
  muestraError(error.text(), error.traceText());
}

void consultaOperadoresState::asignaColores(operadores& record) const {
  // Needs loaded goals, so callers must check goalsLoadedForSelection() first.
  asignaColores(record, *metasSucursal);
}

void consultaOperadoresState::asignaColores(operadores& record, const metas& goals) const {
  // Cleared first, so a record that cannot be classified does not keep colours from earlier goals.
  record.colorBarra.reset();
  record.colorProyectado.reset();
  if (const auto real = classifyGoal(record.puntos_reales, goals)) {
    // The class is used as an index, so this order and the one of the projected colours must match
    // the values classifyGoal() returns.
    const ArgbColor colors[] = {kColorDebajo, colorMetaBase, colorMetaOptima, colorMetaIdeal};
    record.colorBarra = colors[static_cast<int>(*real)];
  }
  // The projection adds the missing points: with 80 real and 40 missing, the bar is classified by
  // 80 and the projection by 120.
  if (const auto projected = classifyGoal(record.puntos_reales + record.puntos_faltantes, goals)) {
    const ArgbColor colors[] = {colorProyectadoBajo, colorProyectadoBase, colorProyectadoOptima,
                                colorProyectadoIdeal};
    record.colorProyectado = colors[static_cast<int>(*projected)];
  }
}

void consultaOperadoresState::generaLimitesGrafica() {
  // The bands are derived from the goals and must be rebuilt after each change to them, as
  // applyGoals() and applySavedGoals() do.
  setState([&] { bandasMetas = bandasDe(*metasSucursal); });
}

QList<PlotBand> consultaOperadoresState::bandasDe(const metas& goals) const {
  return {goalBand(goals.meta_base, colorMetaBase), goalBand(goals.meta_optima, colorMetaOptima),
          goalBand(goals.meta_ideal, colorMetaIdeal)};
}

// Resumes at the first step still missing: the branch list, then the goals, then the points. An
// earlier failure is thus retried on the next tick with no retry logic of its own.
void consultaOperadoresState::refresca() {
  if (!branchListReceived_ || !sucursalSeleccionada) {
    if (!branchListInFlight_) cargaSucursales();
    return;
  }
  if (!goalsLoadedForSelection()) {
    // The goals on their way bring the points with them.
    if (goalsInFlight_ != trimmedSelection()) consultaMetas();
    return;
  }
  consultaPuntos();
}

void consultaOperadoresState::seleccionaSucursal(const QString& codigo) {
  // Takes effect at once, while the old goals and points remain until new ones arrive. In between,
  // goalsLoadedForSelection() is false, which also blocks saving.
  setState([&] { sucursalSeleccionada = codigo; });
  guardaSucursal();
}

void consultaOperadoresState::seleccionaFiltro(const QString& tipo) {
  setState([&] { filtroTipo = tipo; });
  guardaFiltro();
}

void consultaOperadoresState::guardar() {
  if (!metasSucursal || !controlPrimerLimite) return;  // nothing loaded to edit
  const std::pair<const TextController*, QString> checks[] = {
      {controlPrimerLimite.get(), QStringLiteral("Ingresa el primer limite")},
      {controlSegundoLimite.get(), QStringLiteral("Ingresa el segundo limite")},
      {controlTercerLimite.get(), QStringLiteral("Ingresa el tercer limite")}};
  // Stops at the first empty text, so the user gets one warning at a time.
  for (const auto& [control, message] : checks) {
    if (control->text().isEmpty()) {
      warn(message);
      return;
    }
  }
  guardaMetas();
}

void consultaOperadoresState::guardaMetas() {
  // A second press while a save is running is ignored.
  if (guardando || !controlPrimerLimite) return;
  std::int64_t levels[3] = {};
  const TextController* controls[] = {controlPrimerLimite.get(), controlSegundoLimite.get(),
                                      controlTercerLimite.get()};
  // All three texts are parsed before anything is sent, so one bad value means that no goal is
  // saved.
  for (int i = 0; i < 3; ++i) {
    const auto level = number_pattern::parse(controls[i]->text());
    if (!level) {
      warn(QStringLiteral("El límite \"%1\" no es un número entero que se pueda guardar")
               .arg(controls[i]->text()));
      return;
    }
    levels[i] = *level;
  }
  const QString code = sucursalSeleccionada.value_or(QString());
  const auto branch = numeroSucursal(code);
  if (!branch) {
    warn(QStringLiteral("El código de sucursal \"%1\" no es un número entero").arg(code));
    return;
  }
  // The texts still hold another branch's goals until this branch's arrive.
  if (!goalsLoadedForSelection()) {
    warn(QStringLiteral("Las metas de la sucursal seleccionada aún no se han cargado"));
    return;
  }
  setState([&] { guardando = true; });
  // The answer applies these values and not the texts, which may have been edited again by then.
  const metas saved{levels[0], levels[1], levels[2]};
  DatabaseProvider::guardaMetas(*branch, saved.meta_base, saved.meta_optima, saved.meta_ideal)
      .then([this, alive = alive(), branchText = code.trimmed(), saved](bool) {
        if (alive) applySavedGoals(branchText, saved);
      })
      .onFailed([this, alive = alive()](const std::exception& failure) {
        if (!alive) return;
        // Allows another attempt. goalsSaved is not emitted here, so the editor stays open with
        // the typed values.
        setState([&] { guardando = false; });
        report(failure);
      });
}

void consultaOperadoresState::applySavedGoals(const QString& sucursal, const metas& saved) {
  // Saved for a branch no longer selected: its goals are not the ones shown.
  const bool shown = goalsLoadedForSelection() && goalsBranch_ == sucursal;
  setState([&] {
    guardando = false;
    if (shown) {
      metasSucursal->meta_base = saved.meta_base;
      metasSucursal->meta_optima = saved.meta_optima;
      metasSucursal->meta_ideal = saved.meta_ideal;
    }
  });
  if (shown) generaLimitesGrafica();
  // Emitted even if another branch is now selected, since the save itself succeeded and the panel
  // waits for this to close.
  emit goalsSaved();
}

void consultaOperadoresState::restauraMetas() {
  if (!metasSucursal || !controlPrimerLimite) return;
  setState([&] {
    // Goes back to the last loaded or saved goals without asking the service.
    controlPrimerLimite->setText(number_pattern::format(metasSucursal->meta_base));
    controlSegundoLimite->setText(number_pattern::format(metasSucursal->meta_optima));
    controlTercerLimite->setText(number_pattern::format(metasSucursal->meta_ideal));
  });
}

void consultaOperadoresState::warn(const QString& message) {
  // Unlike muestraError(), this prints nothing to the console, and its title keeps it out of the
  // screen's error filtering.
  emit messageRequested(message, QStringLiteral("Aviso"));
}

std::optional<QString> consultaOperadoresState::trimmedSelection() const {
  if (!sucursalSeleccionada) return std::nullopt;
  return sucursalSeleccionada->trimmed();
}

bool consultaOperadoresState::goalsLoadedForSelection() const {
  // Two empty optionals compare equal, so goalsBranch_ is tested on its own before it is compared
  // with the selection.
  return metasSucursal && goalsBranch_ && goalsBranch_ == trimmedSelection();
}
