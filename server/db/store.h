#pragma once

// One database behind a pool of connections: the queries the service answers
// and the loads of the import and the demo seed. Thread-safe; every call
// leases a connection for its own duration. SQL errors surface as
// soci::soci_error.

#include "config.h"
#include "db/dataset.h"
#include "db/points_query.h"

#include <soci/connection-pool.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumedra::service {

struct Branch {
  std::string code;
  std::string name;
};

// A record of a load that the database refused; names its CSV line.
class LoadError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class Store {
public:
  // Opens every connection of the pool and creates the schema when missing.
  explicit Store(const DatabaseConfig& config);

  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  std::vector<Branch> branches();
  bool hasBranch(const std::string& code);
  // Active operators of the branch, by name; tipo "Todos" selects every type.
  std::vector<OperatorPoints> points(const std::string& branch, const std::string& tipo);
  std::optional<Goals> goals(const std::string& branch);
  // False when the branch does not exist; nothing is written then.
  bool saveGoals(const std::string& branch, const Goals& goals);

  bool isEmpty();
  // Upserts every record in one transaction: all of them or none.
  void load(const Dataset& dataset);

private:
  soci::connection_pool pool_;
  // By pool position: each connection's own prepared points query.
  std::vector<std::unique_ptr<PointsQuery>> pointsQueries_;
};

}  // namespace lumedra::service
