/*
 * Decides which view is on screen and keeps its data recent. Requests pass through queue_ one view
 * at a time: fetch() queues, fetchNextQueued() sends, and the chain of goals, points and optional
 * comparison ends in arrived() or failed(), which both free the way for another. current_ is the
 * view on screen and wanted_ the one waiting for its data. The dwell timer moves the rotation on,
 * the freshness timer refetches the current view, and the retry timer probes during an outage.
 * Nothing happens until start() is called.
 */
#include "components/wall_rotation.h"

#include "backend/app_error.h"
#include "backend/database_connect.h"
#include "components/consultaOperadoresState.h"

#include <algorithm>

// slots_ takes its size from views_, which is declared before it and so already filled; the
// parameter has been moved from by then.
WallRotation::WallRotation(const consultaOperadoresState& dashboard, QList<WallView> views, Timing timing,
                           Clock clock, QObject* parent)
    : QObject(parent),
      dashboard_(dashboard),
      views_(std::move(views)),
      timing_(timing),
      clock_(std::move(clock)),
      slots_(static_cast<std::size_t>(views_.size())) {
  // Each timer is armed again by the code that needs it, so none repeats by itself.
  for (QTimer* timer : {&dwell_, &pauseLimit_, &retry_, &freshness_}) timer->setSingleShot(true);
  // A coarse timer may run 5 % long, and each turn would add it up.
  dwell_.setTimerType(Qt::PreciseTimer);
  connect(&dwell_, &QTimer::timeout, this, &WallRotation::dwellEnded);
  connect(&pauseLimit_, &QTimer::timeout, this, [this] {
    // Without the check, a late timeout would start a pause instead of ending one.
    if (paused_) togglePause();
  });
  connect(&retry_, &QTimer::timeout, this, [this] { fetch(retryView_, true); });
  connect(&freshness_, &QTimer::timeout, this, [this] {
    if (current_ && !offline_) fetch(*current_);
  });
}

WallRotation::~WallRotation() = default;

void WallRotation::start() {
  if (views_.isEmpty()) return;
  // Nothing is on screen yet; wanted_ is what makes arrived() show this view.
  wanted_ = 0;
  fetch(0);
}

void WallRotation::next() {
  if (current_) goTo(*current_ + 1);
}

void WallRotation::previous() {
  if (current_) goTo(*current_ - 1);
}

void WallRotation::togglePause() {
  paused_ = !paused_;
  if (paused_) {
    dwell_.stop();
    pauseLimit_.start(timing_.pauseLimit);
  } else {
    pauseLimit_.stop();
    // Resuming gives the view its whole time again, not what was left of it.
    restartDwell();
  }
  emit changed();
}

void WallRotation::refresh() {
  // Goes ahead of the queue, and also goes out during an outage, without waiting for the retry
  // timer.
  if (current_) fetch(*current_, true);
}

void WallRotation::noteInput() {
  // Starting a running timer restarts it, so each input pushes the end of the pause back.
  if (paused_) pauseLimit_.start(timing_.pauseLimit);
}

const WallRotation::ViewData* WallRotation::shown() const {
  if (!current_) return nullptr;
  const auto& data = slots_[static_cast<std::size_t>(*current_)].data;
  return data ? &*data : nullptr;
}

bool WallRotation::dataOld() const {
  const ViewData* data = shown();
  return data && data->answeredAt.msecsTo(clock_()) > 2 * timing_.refreshPeriod.count();
}

QString WallRotation::bannerText() const {
  const ViewData* data = shown();
  if (!data) return QStringLiteral("Sin conexión con el servicio · reintentando");
  return QStringLiteral("Sin conexión con el servicio · datos de las %1 · reintentando")
      .arg(data->answeredAt.toString(QStringLiteral("HH:mm")));
}

int WallRotation::wrapped(int index) const {
  const int count = static_cast<int>(views_.size());
  // C++ keeps the sign in %, so the count is added before the second one. With 3 views, -1 gives
  // -1, then 2, then 2: the last view. views_ must not be empty.
  return ((index % count) + count) % count;
}

void WallRotation::fetch(int index, bool first) {
  Slot& slot = slots_[static_cast<std::size_t>(index)];
  if (slot.fetching) {
    // Already asked for: a retry or F5 only moves it to the front.
    const auto queued = std::find(queue_.begin(), queue_.end(), index);
    // A view whose request has already left is not in the queue, so there is nothing to move.
    if (first && queued != queue_.end()) {
      queue_.erase(queued);
      queue_.push_front(index);
    }
    return;
  }
  slot.fetching = true;
  if (first) {
    queue_.push_front(index);
  } else {
    queue_.push_back(index);
  }
  fetchNextQueued();
}

void WallRotation::fetchNextQueued() {
  // One chain at a time; arrived() and failed() clear the flag.
  if (fetchOnItsWay_ || queue_.empty()) return;
  const int index = queue_.front();
  queue_.pop_front();
  fetchOnItsWay_ = true;
  fetchGoals(index);
}

void WallRotation::fetchGoals(int index) {
  const WallView& view = views_[index];
  const auto number = consultaOperadoresState::numeroSucursal(view.sucursal);
  // A code that is not a whole number takes the path of a failed request, with none sent.
  if (!number) {
    failed(index, AppError(QStringLiteral("El código de sucursal \"%1\" no es un número entero").arg(view.sucursal)));
    return;
  }
  // The answer may come after this object is gone; the QPointer is null by then and the answer is
  // dropped.
  DatabaseProvider::getMetas(*number)
      .then([this, alive = alive(), index](const metas& goals) {
        if (alive) fetchPoints(index, goals);
      })
      .onFailed([this, alive = alive(), index](const std::exception& failure) {
        if (alive) failed(index, failure);
      });
}

void WallRotation::fetchPoints(int index, const metas& goals) {
  const WallView& view = views_[index];
  // The goals are captured by value because the reference does not outlive this call.
  DatabaseProvider::getPuntosOperadores(view.sucursal, view.tipo)
      .then([this, alive = alive(), index, goals](QList<operadores> points) {
        if (!alive) return;
        for (auto& record : points) dashboard_.asignaColores(record, goals);
        ViewData data{goals, dashboard_.bandasDe(goals), std::move(points), clock_(), std::nullopt};
        if (DatabaseProvider::ofreceHistorial()) return fetchComparison(index, std::move(data));
        arrived(index, std::move(data));
      })
      .onFailed([this, alive = alive(), index](const std::exception& failure) {
        if (alive) failed(index, failure);
      });
}

// The comparison is extra: without it the view is shown all the same, and
// its failure is one line on standard output, not an outage.
void WallRotation::fetchComparison(int index, ViewData data) {
  const WallView& view = views_[index];
  // Shared because both continuations need the data: whichever one runs hands it to arrived().
  auto shared = std::make_shared<ViewData>(std::move(data));
  DatabaseProvider::getHistorial(view.sucursal, view.tipo, consultaOperadoresState::kPeriodosComparados)
      .then([this, alive = alive(), index, shared](historial comparison) {
        if (!alive) return;
        // A comparison for another branch or filter is left out, and the view is shown without it.
        if (comparison.sucursal == views_[index].sucursal && comparison.tipo == views_[index].tipo) {
          shared->comparison = std::move(comparison);
        }
        arrived(index, std::move(*shared));
      })
      .onFailed([this, alive = alive(), index, shared](const std::exception& failure) {
        if (!alive) return;
        consultaOperadoresState::imprimeFaltaComparacion(failure);
        arrived(index, std::move(*shared));
      });
}

// The outage ends before show(), because restartDwell() and prefetchNext() hold back while
// offline_ is set. Data for a view neither wanted nor on screen is just stored for its turn.
void WallRotation::arrived(int index, ViewData data) {
  Slot& slot = slots_[static_cast<std::size_t>(index)];
  slot.data = std::move(data);
  slot.fetching = false;
  fetchOnItsWay_ = false;
  if (offline_) endOutage();
  if (wanted_ == index) {
    // A refresh of the view on screen redraws it without restarting its dwell.
    show(index);
  } else if (current_ == index) {
    scheduleFreshness();
    emit changed();
  }
  fetchNextQueued();
}

void WallRotation::failed(int index, const std::exception& failure) {
  slots_[static_cast<std::size_t>(index)].fetching = false;
  fetchOnItsWay_ = false;
  const AppError error = AppError::from(failure);
  consultaOperadoresState::imprimeError(error.text(), error.traceText());
  const bool began = !offline_;
  offline_ = true;
  retryView_ = index;
  // With the default timing the waits are 5, 10, 20, 40 and then 60 s, as twice 40 exceeds the
  // ceiling.
  retryWait_ = began ? timing_.firstRetry : std::min(2 * retryWait_, timing_.longestRetry);
  retry_.start(retryWait_);
  // Everything else waits for the service to answer again.
  for (const int queued : queue_) slots_[static_cast<std::size_t>(queued)].fetching = false;
  queue_.clear();
  emit changed();
  if (began) emit outageBegan(bannerText());
}

void WallRotation::endOutage() {
  offline_ = false;
  retry_.stop();
  retryWait_ = std::chrono::milliseconds(0);
  // The turn that ended offline is not made up at once: the view gets a new dwell. If a view is
  // wanted, its own show() starts the timer.
  if (heldByOutage_ && !wanted_) restartDwell();
  heldByOutage_ = false;
  emit changed();
}

void WallRotation::goTo(int index) {
  index = wrapped(index);
  const Slot& slot = slots_[static_cast<std::size_t>(index)];
  // Stored data is shown at once, whatever its age; scheduleFreshness() then has it renewed.
  if (slot.data && !slot.fetching) {
    show(index);
    return;
  }
  // The view on screen stays until this one's data is there.
  wanted_ = index;
  if (!offline_) fetch(index);
}

void WallRotation::show(int index) {
  // Set first, because the calls below read the current view from it.
  current_ = index;
  wanted_.reset();
  restartDwell();
  prefetchNext();
  scheduleFreshness();
  emit changed();
}

void WallRotation::dwellEnded() {
  if (offline_) {
    heldByOutage_ = true;
    return;
  }
  next();
}

void WallRotation::restartDwell() {
  // A paused or single-view rotation has no running dwell. Offline, the turn is only noted, for
  // endOutage() to resume.
  dwell_.stop();
  if (paused_ || !current_ || views_.size() < 2) return;
  if (offline_) {
    heldByOutage_ = true;
    return;
  }
  dwell_.start(views_[*current_].duracion);
}

void WallRotation::prefetchNext() {
  if (offline_ || views_.size() < 2) return;
  const int following = wrapped(*current_ + 1);
  // Asked for a turn ahead, so that the change of view need not wait for the service.
  if (!fresh(following)) fetch(following);
}

bool WallRotation::fresh(int index) const {
  const auto& data = slots_[static_cast<std::size_t>(index)].data;
  return data && data->answeredAt.msecsTo(clock_()) < timing_.refreshPeriod.count();
}

void WallRotation::scheduleFreshness() {
  const ViewData* data = shown();
  if (!data) return;
  const qint64 age = data->answeredAt.msecsTo(clock_());
  // With a period of 60 s, data 45 s old is renewed in 15 s; data past the period gives 0 and is
  // renewed on the next pass of the event loop.
  freshness_.start(std::chrono::milliseconds(std::max<qint64>(0, timing_.refreshPeriod.count() - age)));
}
