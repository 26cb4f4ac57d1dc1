#pragma once

// The databases this service serves, by the "db_host" text that requests
// name. Only configured names exist: any other name finds nothing, so a
// request can never make the service connect elsewhere.

#include "config.h"
#include "db/store.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumedra::service {

// One database's figures for the metrics page, by its "db_host" name.
struct DatabaseStats {
  std::string name;
  std::size_t connectionsInUse = 0;
  std::size_t connectionsIdle = 0;
  // Failures by kind ("connection", "timeout", "replaced", "other").
  std::map<std::string, std::uint64_t> errorsByKind;
};

class Databases {
public:
  Databases() = default;
  // Opens every configured database.
  explicit Databases(const std::map<std::string, DatabaseConfig, std::less<>>& configs);

  void add(std::string dbHost, std::unique_ptr<Store> store);
  // nullptr when the name is not served.
  Store* find(std::string_view dbHost) const;

  // The names of the databases that do not answer a trivial query within
  // the time-out; names only, never connection strings.
  std::vector<std::string> failing(std::chrono::milliseconds timeout) const;
  std::vector<DatabaseStats> stats() const;

private:
  std::map<std::string, std::unique_ptr<Store>, std::less<>> stores_;
};

}  // namespace lumedra::service
