#pragma once

// Threads of their own for work that may block (one database's queries, the
// health check), so a slow database delays only the requests that wait for
// it, never the I/O threads or another database.
//
// Waking a sleeping thread costs more than a quick query, so only a few
// workers (`eagerWorkers`, by default one per core) are woken for new jobs;
// a worker that finishes takes the next job without sleeping. The others
// join in when no job has left the queue for a moment, so jobs stuck behind
// slow ones still get a worker of their own.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace lumedra::service {

class WorkQueue {
public:
  struct Limits {
    std::size_t workers;
    std::size_t eagerWorkers;
    std::size_t capacity;  // jobs waiting at most
    std::chrono::milliseconds maxWait;
  };

  // The I/O executor runs the queue's timer and the `expired` callbacks.
  WorkQueue(const boost::asio::any_io_executor& io, const Limits& limits);
  // Runs the jobs already queued, then joins the workers.
  ~WorkQueue();

  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  // Runs `run` on a worker, or else `expired` on the I/O executor once the
  // job has waited maxWait for one: exactly one of them. False, and nothing
  // queued, when the queue is full.
  bool submit(std::function<void()> run, std::function<void()> expired);

  std::chrono::milliseconds maxWait() const { return limits_.maxWait; }

  // The default for eagerWorkers.
  static std::size_t cores();

private:
  using Clock = std::chrono::steady_clock;

  struct Job {
    std::function<void()> run;
    std::function<void()> expired;
    Clock::time_point queued;
  };

  void work();
  // Under the lock: wakes a sleeping worker; false when none is left.
  bool wakeWorker();
  void watchLater();
  void watch();

  // What the timer's handler reaches the queue through: cleared when the
  // queue goes, so that a handler still on its way finds nothing.
  struct Watched {
    explicit Watched(WorkQueue* watchedQueue) : queue(watchedQueue) {}
    std::mutex mutex;
    WorkQueue* queue;
  };

  const Limits limits_;
  std::shared_ptr<Watched> watched_;
  boost::asio::steady_timer watch_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Job> jobs_;
  std::size_t running_ = 0;   // workers running a job
  std::size_t sleeping_ = 0;  // workers waiting for one
  std::size_t woken_ = 0;     // woken, not yet back
  Clock::time_point lastTaken_;
  bool watching_ = false;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace lumedra::service
