#include "core/work_queue.h"

#include "core/log.h"

#include <algorithm>
#include <exception>
#include <string>

namespace lumedra::service {
namespace {

using namespace std::chrono_literals;

// How long the queue may stand still before an idle worker is woken; also
// how often the queue looks at its jobs.
constexpr auto kWatchPeriod = 1ms;

// A job that throws must not end the service: its failure goes to the log.
// Jobs that answer a client catch their own failures first, so that the
// client gets its answer.
void runGuarded(const std::function<void()>& job) {
  try {
    job();
  } catch (const std::exception& error) {
    logEvent(std::string("a queued job failed: ") + error.what());
  } catch (...) {
    logEvent("a queued job failed with an unknown exception");
  }
}

}  // namespace

std::size_t WorkQueue::cores() { return std::max(1u, std::thread::hardware_concurrency()); }

WorkQueue::WorkQueue(const boost::asio::any_io_executor& io, const Limits& limits)
    : limits_(limits), watched_(std::make_shared<Watched>(this)), watch_(io) {
  for (std::size_t i = 0; i < limits_.workers; ++i) workers_.emplace_back([this] { work(); });
}

WorkQueue::~WorkQueue() {
  {
    const std::lock_guard lock(watched_->mutex);
    watched_->queue = nullptr;
  }
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    watch_.cancel();
  }
  ready_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

bool WorkQueue::submit(std::function<void()> run, std::function<void()> expired) {
  bool woke = false;
  {
    const std::lock_guard lock(mutex_);
    if (jobs_.size() >= limits_.capacity) return false;
    jobs_.push_back(Job{std::move(run), std::move(expired), Clock::now()});
    if (running_ + woken_ < limits_.eagerWorkers) woke = wakeWorker();
    if (!woke) watchLater();
  }
  if (woke) ready_.notify_one();
  return true;
}

bool WorkQueue::wakeWorker() {
  if (sleeping_ <= woken_) return false;
  ++woken_;
  return true;
}

// Under the lock.
void WorkQueue::watchLater() {
  if (watching_ || stopping_) return;
  watching_ = true;
  watch_.expires_after(kWatchPeriod);
  watch_.async_wait([watched = std::weak_ptr(watched_)](const boost::system::error_code& error) {
    const auto held = watched.lock();
    if (error || !held) return;
    const std::lock_guard lock(held->mutex);
    if (held->queue != nullptr) held->queue->watch();
  });
}

// Gives up on the jobs that waited too long, and wakes idle workers while
// the queue does not move, until it is empty.
void WorkQueue::watch() {
  std::vector<std::function<void()>> expired;
  bool wake = false;
  {
    const std::lock_guard lock(mutex_);
    watching_ = false;
    const Clock::time_point now = Clock::now();
    while (!jobs_.empty() && now - jobs_.front().queued >= limits_.maxWait) {
      expired.push_back(std::move(jobs_.front().expired));
      jobs_.pop_front();
    }
    // Workers that took no job for a period are stuck on slow ones: one
    // more joins each period until the queue moves. Jobs that only wait for
    // a busy processor do not call for more threads.
    wake = !jobs_.empty() && now - lastTaken_ >= kWatchPeriod && wakeWorker();
    if (!jobs_.empty()) watchLater();
  }
  if (wake) ready_.notify_one();
  for (const auto& giveUp : expired) runGuarded(giveUp);
}

void WorkQueue::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    while (jobs_.empty() && !stopping_) {
      ++sleeping_;
      ready_.wait(lock);
      --sleeping_;
      if (woken_ > 0) --woken_;
    }
    if (jobs_.empty()) return;
    std::function<void()> run = std::move(jobs_.front().run);
    jobs_.pop_front();
    lastTaken_ = Clock::now();
    ++running_;
    lock.unlock();
    runGuarded(run);
    run = nullptr;  // what it holds goes unlocked
    lock.lock();
    --running_;
  }
}

}  // namespace lumedra::service
