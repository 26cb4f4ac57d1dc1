#include "db/connection.h"

#include "core/log.h"
#include "core/text.h"
#include "db/database_errors.h"
#include "db/schema.h"

#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <libpq-fe.h>
#include <poll.h>

namespace lumedra::service {
namespace {

PGconn* libpqConnection(soci::session& sql) {
  return static_cast<soci::postgresql_session_backend*>(sql.get_backend())->conn_;
}

// libpq prints what the server says outside a query ("terminating connection
// due to administrator command") on standard error; the log takes it instead.
void logNotice(void*, const char* message) { logEvent("PostgreSQL: " + oneLine(message)); }

// A connection is used by one thread at a time (the pool's lease): SQLite
// can leave out the locks that would let threads share one. Only possible
// before SQLite's first use; should something have used it already, it
// keeps its locks, which costs time, not safety.
void sqliteWithoutConnectionLocks() {
  [[maybe_unused]] static const int configured =
      sqlite_api::sqlite3_config(SQLITE_CONFIG_MULTITHREAD);
}

const soci::backend_factory& factoryFor(Backend backend) {
  if (backend == Backend::Postgresql) return *soci::factory_postgresql();
  sqliteWithoutConnectionLocks();
  return *soci::factory_sqlite3();
}

}  // namespace

Connection::Connection(Backend backend, const std::string& connectionString,
                       const DatabaseTimeouts& timeouts)
    : backend_(backend), sql_(factoryFor(backend), connectionString) {
  if (backend == Backend::Postgresql) PQsetNoticeProcessor(libpqConnection(sql_), logNotice, nullptr);
  prepareConnection(sql_, backend, timeouts);
}

PointsQuery& Connection::pointsQuery() {
  if (!pointsQuery_) pointsQuery_ = std::make_unique<PointsQuery>(sql_);
  return *pointsQuery_;
}

bool Connection::lost() {
  if (abandoned_) return true;
  return backend_ == Backend::Postgresql && PQstatus(libpqConnection(sql_)) != CONNECTION_OK;
}

void Connection::ping(std::chrono::steady_clock::time_point deadline) {
  if (backend_ == Backend::Postgresql) {
    pingPostgresql(deadline);
    return;
  }
  // Reads the file's schema page, which every database has, also one
  // whose tables a start has still to make (--check).
  int found = 0;
  sql_ << "SELECT COUNT(*) FROM sqlite_master", soci::into(found);
}

// libpq's blocking calls could wait for ever on a server that accepts but
// never answers: send, then wait on the socket only until the deadline.
void Connection::pingPostgresql(std::chrono::steady_clock::time_point deadline) {
  PGconn* connection = libpqConnection(sql_);
  const auto failed = [&](const std::string& why) {
    abandoned_ = true;
    return soci::soci_error("ping failed: " + why);
  };
  if (PQsendQuery(connection, "SELECT 1") == 0) throw failed(PQerrorMessage(connection));
  while (PQisBusy(connection) != 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd socket{PQsocket(connection), POLLIN, 0};
    if (left.count() <= 0 || ::poll(&socket, 1, static_cast<int>(left.count())) == 0) {
      // The answer may still come: the connection's state is unknown.
      abandoned_ = true;
      throw DatabaseTimeout("no answer to a trivial query within the time-out");
    }
    if (PQconsumeInput(connection) == 0) throw failed(PQerrorMessage(connection));
  }
  bool answered = true;
  while (PGresult* result = PQgetResult(connection)) {
    answered = answered && PQresultStatus(result) == PGRES_TUPLES_OK;
    PQclear(result);
  }
  if (!answered) throw failed(PQerrorMessage(connection));
}

}  // namespace lumedra::service
