#pragma once

// One open connection of a store, with what belongs to it: its settings and
// its prepared points and history queries. Used by one thread at a time.

#include "core/config.h"
#include "db/database_timeouts.h"
#include "db/history_query.h"
#include "db/points_query.h"

#include <soci/session.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace lumedra::service {

class Connection {
public:
  // ReadOnly writes nothing, ever: a SQLite file opened read-only (which
  // never checkpoints it), a PostgreSQL session whose transactions are
  // read-only.
  enum class Access { ReadWrite, ReadOnly };

  // Throws soci::soci_error when the database cannot be reached.
  Connection(Backend backend, const std::string& connectionString,
             const DatabaseTimeouts& timeouts, Access access);
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  soci::session& sql() { return sql_; }
  // Prepared on first use, once the schema exists.
  PointsQuery& pointsQuery();
  HistoryQuery& historyQuery();

  // True when the server closed the connection or a ping gave up on it: the
  // connection is of no further use and must be closed.
  bool lost();
  // A trivial query answered before the deadline, or DatabaseTimeout /
  // soci::soci_error. Bounded even when the server hangs. Returns why the
  // database would refuse the service's writes (a PostgreSQL standby or
  // default_transaction_read_only, a SQLite file that a read-write
  // connection could open only read-only); nullopt when it takes them.
  std::optional<std::string> ping(std::chrono::steady_clock::time_point deadline);

private:
  std::optional<std::string> pingPostgresql(std::chrono::steady_clock::time_point deadline);

  const Backend backend_;
  const Access access_;
  soci::session sql_;
  // Destroyed before the session it was prepared on.
  std::unique_ptr<PointsQuery> pointsQuery_;
  std::unique_ptr<HistoryQuery> historyQuery_;
  bool abandoned_ = false;
};

}  // namespace lumedra::service
