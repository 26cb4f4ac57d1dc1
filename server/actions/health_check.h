#pragma once

// Whether every database answers, for load balancers and monitors. Callers
// share one result, refreshed at most once a second on a worker of the
// check's own: however often it is asked, each database gets at most one
// ping a second. A database that stops or starts answering is logged once,
// when it does.

#include "actions/databases.h"
#include "core/work_queue.h"

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lumedra::service {

class HealthCheck {
public:
  using Failures = std::vector<Databases::Failure>;  // empty: every database answers
  using Done = std::function<void(const Failures&)>;

  // `io` runs the worker's timer; `pingTimeout` bounds each database's answer.
  HealthCheck(const Databases& databases, const boost::asio::any_io_executor& io,
              std::chrono::milliseconds pingTimeout = std::chrono::seconds(2));

  // Calls `done` with a result at most a second old: at once when there is
  // one, else on the worker once the refresh it waits for ends. `refused`
  // instead when no refresh could start.
  void check(Done done, std::function<void()> refused);

private:
  using Clock = std::chrono::steady_clock;

  struct Waiter {
    Done done;
    std::function<void()> refused;
  };

  void refresh();
  void refuseWaiting();
  void noteChanges(const Failures& failures);

  const Databases& databases_;
  const std::chrono::milliseconds pingTimeout_;
  std::mutex mutex_;
  Failures last_;
  std::optional<Clock::time_point> checkedAt_;
  std::vector<Waiter> waiting_;
  bool refreshing_ = false;
  std::set<std::string, std::less<>> failingBefore_;  // for the log's changes
  WorkQueue worker_;  // last: its jobs use the rest
};

}  // namespace lumedra::service
