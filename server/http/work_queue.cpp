/*
 * Runs queued jobs on a fixed set of worker threads, oldest first. submit() adds to a bounded
 * queue and wakes one worker. Each job's own flag, under its own mutex, settles whether the worker
 * or another caller of take() gets it.
 */
#include "http/work_queue.h"

namespace lumedra::service {

bool QueuedJob::take() {
  const std::lock_guard lock(mutex_);
  if (taken_) return false;
  taken_ = true;
  return true;
}

void QueuedJob::runIfUntaken() {
  if (take()) run_();
}

WorkQueue::WorkQueue(std::size_t workers, std::size_t capacity) : capacity_(capacity) {
  for (std::size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
}

WorkQueue::~WorkQueue() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

bool WorkQueue::submit(std::shared_ptr<QueuedJob> job) {
  {
    const std::lock_guard lock(mutex_);
    if (jobs_.size() >= capacity_) return false;
    jobs_.push_back(std::move(job));
  }
  ready_.notify_one();
  return true;
}

void WorkQueue::work() {
  for (;;) {
    std::shared_ptr<QueuedJob> job;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // The wait ends on an empty queue only when stopping, so jobs already queued still run
      // first.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job->runIfUntaken();
  }
}

}  // namespace lumedra::service
