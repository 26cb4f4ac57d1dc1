#pragma once

// The databases this service serves, by the "db_host" text that requests
// name. Only configured names exist: any other name finds nothing, so a
// request can never make the service connect elsewhere.

#include "core/config.h"
#include "db/database_stats.h"
#include "db/database_timeouts.h"
#include "db/dataset.h"
#include "db/store.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumedra::service {

class Databases {
public:
  Databases() = default;
  // Opens every configured database. One that cannot be reached does not stop
  // the others: it is logged and answers DatabaseUnavailable until it is up.
  // `seed` goes into each database that has no branches when it first
  // answers (Store).
  explicit Databases(const std::map<std::string, DatabaseConfig, std::less<>>& configs,
                     const DatabaseTimeouts& timeouts = {},
                     const std::optional<Dataset>& seed = {});

  void add(std::string dbHost, std::unique_ptr<Store> store);
  // nullptr when the name is not served.
  Store* find(std::string_view dbHost) const;

  // The names of the databases that do not answer a trivial query within
  // the time-out; names only, never connection strings. Checked side by side,
  // so one hung database does not make the others late.
  std::vector<std::string> failing(std::chrono::milliseconds timeout) const;
  std::vector<DatabaseStats> stats() const;

private:
  std::map<std::string, std::unique_ptr<Store>, std::less<>> stores_;
};

}  // namespace lumedra::service
