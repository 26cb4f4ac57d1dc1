/*
 * Lets many callers share one round of pings. check() answers from the stored result while it is
 * fresh; otherwise it parks the caller, and the first one parked submits refresh() to the worker.
 * refresh() stores the outcome and answers everyone parked, while refuseWaiting() turns them away
 * when the round cannot run. mutex_ guards the list, the result and the flag, and is released
 * before any callback runs, so a callback may call check() again.
 */
#include "actions/health_check.h"

#include "core/log.h"

#include <set>
#include <utility>

namespace lumedra::service {
namespace {

using namespace std::chrono_literals;

constexpr auto kFreshFor = 1s;
// One refresh at a time, and nothing queued behind it: callers wait for it.
constexpr WorkQueue::Limits kOneWorker{1, 1, 1, 5s};

}  // namespace

HealthCheck::HealthCheck(const Databases& databases, const boost::asio::any_io_executor& io,
                         std::chrono::milliseconds pingTimeout)
    : databases_(databases), pingTimeout_(pingTimeout), worker_(io, kOneWorker) {}

void HealthCheck::check(Done done, std::function<void()> refused) {
  std::unique_lock lock(mutex_);
  if (checkedAt_ && Clock::now() - *checkedAt_ < kFreshFor) {
    const Failures fresh = last_;
    lock.unlock();
    return done(fresh);
  }
  waiting_.push_back({std::move(done), std::move(refused)});
  if (refreshing_) return;
  refreshing_ = true;
  lock.unlock();
  if (!worker_.submit([this] { refresh(); }, [this] { refuseWaiting(); })) refuseWaiting();
}

void HealthCheck::refresh() {
  Failures failures;
  try {
    failures = databases_.failing(pingTimeout_);
  } catch (const std::exception& error) {
    logEvent(std::string("the health check could not run: ") + error.what());
    // This also clears refreshing_, so the next check() can try again; the last result and its
    // time stay as they were.
    return refuseWaiting();
  }
  noteChanges(failures);
  std::vector<Waiter> waiters;
  {
    // The flag and the list change under one lock: a caller arriving later starts a new round and
    // is not left parked without one.
    const std::lock_guard lock(mutex_);
    last_ = failures;
    checkedAt_ = Clock::now();
    refreshing_ = false;
    waiters.swap(waiting_);
  }
  for (const Waiter& waiter : waiters) waiter.done(failures);
}

void HealthCheck::refuseWaiting() {
  std::vector<Waiter> waiters;
  {
    const std::lock_guard lock(mutex_);
    refreshing_ = false;
    waiters.swap(waiting_);
  }
  for (const Waiter& waiter : waiters) waiter.refused();
}

// Only the worker runs this: no lock for failingBefore_.
void HealthCheck::noteChanges(const Failures& failures) {
  std::set<std::string, std::less<>> failingNow;
  for (const Databases::Failure& failure : failures) {
    failingNow.insert(failure.dbHost);
    if (!failingBefore_.contains(failure.dbHost)) {
      logEvent("database \"" + failure.dbHost + "\" failed the health check: " + failure.cause);
    }
  }
  // A database failing in three rounds running is logged in the first, and once more when it is
  // gone from the set.
  for (const std::string& dbHost : failingBefore_) {
    if (!failingNow.contains(dbHost)) logEvent("database \"" + dbHost + "\" answers the health check again");
  }
  failingBefore_ = std::move(failingNow);
}

}  // namespace lumedra::service
