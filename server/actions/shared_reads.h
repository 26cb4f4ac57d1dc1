#pragma once

// Identical reads waiting for the same workers run once: a read that finds
// the same one still queued joins it and gets a copy of its answer. Only a
// read that has not started is joined, so no answer predates the request it
// answers. Dashboards of one branch refresh on timers and ask the same
// questions at the same moments; under load this spares the database most
// of them.

#include "actions/answer.h"
#include "core/work_queue.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace lumedra::service {

class SharedReads {
public:
  // Exactly one of the two is called, on a worker or an I/O thread.
  struct Waiter {
    std::function<void(Answer)> answered;
    // The queue was full, or no worker took the read in time.
    std::function<void()> refused;
  };

  // Runs `read` on the queue's workers for this waiter and for every waiter
  // that comes with the same key before a worker starts it.
  void submit(WorkQueue& queue, std::string key, std::function<Answer()> read, Waiter waiter);

private:
  using Waiters = std::vector<Waiter>;

  // Shared with the queued jobs, which may outlive this object.
  struct State {
    std::mutex mutex;
    std::unordered_map<std::string, Waiters> queued;

    Waiters take(const std::string& key);
  };

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace lumedra::service
