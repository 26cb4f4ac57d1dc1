#pragma once

// The databases this service serves, by the "db_host" text that requests
// name, each with everything the service keeps for it. Only configured names
// exist: any other name finds nothing, so a request can never make the
// service connect elsewhere.

#include "actions/shared_reads.h"
#include "core/config.h"
#include "core/work_queue.h"
#include "db/database_stats.h"
#include "db/database_timeouts.h"
#include "db/dataset.h"
#include "db/store.h"

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumedra::service {

// One database: its store, the workers of its own that run its queries (a
// slow database delays only the requests that name it), and the reads that
// wait together for them.
struct Database {
  Database(std::string dbHost, std::unique_ptr<Store> opened,
           const boost::asio::any_io_executor& io, std::size_t poolSize,
           std::chrono::milliseconds workerWait);

  const std::string name;
  const std::unique_ptr<Store> store;
  WorkQueue queue;
  SharedReads sharedReads;
};

class Databases {
public:
  // `io` runs the queues' timers and their refusals.
  explicit Databases(const boost::asio::any_io_executor& io) : io_(io) {}
  // Opens every configured database. One that cannot be reached does not stop
  // the others: it is logged and answers DatabaseUnavailable until it is up.
  // `seed` goes into each database that has no branches when it first
  // answers (Store).
  Databases(const boost::asio::any_io_executor& io,
            const std::map<std::string, DatabaseConfig, std::less<>>& configs,
            const DatabaseTimeouts& timeouts = {}, const std::optional<Dataset>& seed = {});

  void add(std::string dbHost, std::unique_ptr<Store> store,
           std::size_t poolSize = DatabaseConfig{}.poolSize,
           std::chrono::milliseconds workerWait = DatabaseTimeouts{}.workerWait);
  // nullptr when the name is not served.
  Database* find(std::string_view dbHost) const;

  struct Failure {
    std::string dbHost;
    std::string cause;
  };
  // The databases that do not answer a trivial query within the time-out.
  // Checked side by side, so one hung database does not make the others late.
  std::vector<Failure> failing(std::chrono::milliseconds timeout) const;
  std::vector<DatabaseStats> stats() const;

private:
  boost::asio::any_io_executor io_;
  std::map<std::string, std::unique_ptr<Database>, std::less<>> databases_;
};

}  // namespace lumedra::service
