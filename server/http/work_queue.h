#pragma once

// Threads of their own for work that may block (one database's queries, the
// health check), so a slow database delays only the requests that wait for
// it, never the I/O threads or another database.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace lumedra::service {

// Taken exactly once: by a worker that runs it, or by whoever gives up
// waiting for one (the front's 5 s limit).
class QueuedJob {
public:
  explicit QueuedJob(std::function<void()> run) : run_(std::move(run)) {}
  bool take();
  void runIfUntaken();

private:
  std::function<void()> run_;
  std::mutex mutex_;
  bool taken_ = false;
};

class WorkQueue {
public:
  WorkQueue(std::size_t workers, std::size_t capacity);
  // Runs the jobs already queued, then joins the workers.
  ~WorkQueue();

  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  // False, and the job not queued, when the queue is full.
  bool submit(std::shared_ptr<QueuedJob> job);

private:
  void work();

  std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::shared_ptr<QueuedJob>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace lumedra::service
