#pragma once

// One open connection of a store, with what belongs to it: its settings and
// its prepared points query. Used by one thread at a time.

#include "core/config.h"
#include "db/database_timeouts.h"
#include "db/points_query.h"

#include <soci/session.h>

#include <chrono>
#include <memory>
#include <string>

namespace lumedra::service {

class Connection {
public:
  // Throws soci::soci_error when the database cannot be reached.
  Connection(Backend backend, const std::string& connectionString,
             const DatabaseTimeouts& timeouts);
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  soci::session& sql() { return sql_; }
  // Prepared on first use, once the schema exists.
  PointsQuery& pointsQuery();

  // True when the server closed the connection or a ping gave up on it: the
  // connection is of no further use and must be closed.
  bool lost();
  // A trivial query answered before the deadline, or DatabaseTimeout /
  // soci::soci_error. Bounded even when the server hangs.
  void ping(std::chrono::steady_clock::time_point deadline);

private:
  void pingPostgresql(std::chrono::steady_clock::time_point deadline);

  const Backend backend_;
  soci::session sql_;
  // Destroyed before the session it was prepared on.
  std::unique_ptr<PointsQuery> pointsQuery_;
  bool abandoned_ = false;
};

}  // namespace lumedra::service
