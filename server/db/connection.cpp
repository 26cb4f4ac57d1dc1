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

sqlite_api::sqlite3* sqliteConnection(soci::session& sql) {
  return static_cast<soci::sqlite3_session_backend*>(sql.get_backend())->conn_;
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

// SOCI opens a SQLite file with SQLITE_OPEN_READONLY when the key is there,
// whatever its value.
std::string withAccess(Backend backend, const std::string& connectionString,
                       Connection::Access access) {
  if (backend == Backend::Sqlite && access == Connection::Access::ReadOnly) {
    return connectionString + " readonly=1";
  }
  return connectionString;
}

// Why the server would refuse the service's writes, or ''. The setting's
// reset value is the one the session began with: a read-only session of our
// own (--check) is not the server's refusal.
constexpr const char* kPostgresqlWriteRefusal =
    "SELECT CASE WHEN pg_is_in_recovery() THEN 'the server is a standby in recovery' "
    "WHEN reset_val = 'on' THEN 'default_transaction_read_only is on for its sessions' "
    "ELSE '' END FROM pg_settings WHERE name = 'default_transaction_read_only'";

}  // namespace

Connection::Connection(Backend backend, const std::string& connectionString,
                       const DatabaseTimeouts& timeouts, Access access)
    : backend_(backend),
      access_(access),
      sql_(factoryFor(backend), withAccess(backend, connectionString, access)) {
  if (backend == Backend::Postgresql) PQsetNoticeProcessor(libpqConnection(sql_), logNotice, nullptr);
  prepareConnection(sql_, backend, timeouts, access == Access::ReadOnly);
}

PointsQuery& Connection::pointsQuery() {
  if (!pointsQuery_) pointsQuery_ = std::make_unique<PointsQuery>(sql_);
  return *pointsQuery_;
}

HistoryQuery& Connection::historyQuery() {
  if (!historyQuery_) historyQuery_ = std::make_unique<HistoryQuery>(sql_);
  return *historyQuery_;
}

bool Connection::lost() {
  if (abandoned_) return true;
  return backend_ == Backend::Postgresql && PQstatus(libpqConnection(sql_)) != CONNECTION_OK;
}

std::optional<std::string> Connection::ping(std::chrono::steady_clock::time_point deadline) {
  if (backend_ == Backend::Postgresql) return pingPostgresql(deadline);
  // Reads the file's schema page, which every database has, also one
  // whose tables a start has still to make (--check).
  int found = 0;
  sql_ << "SELECT COUNT(*) FROM sqlite_master", soci::into(found);
  if (access_ == Access::ReadWrite &&
      sqlite_api::sqlite3_db_readonly(sqliteConnection(sql_), "main") == 1) {
    return "SQLite could open the file for reading only";
  }
  return std::nullopt;
}

// libpq's blocking calls could wait for ever on a server that accepts but
// never answers: send, then wait on the socket only until the deadline.
std::optional<std::string> Connection::pingPostgresql(
    std::chrono::steady_clock::time_point deadline) {
  PGconn* connection = libpqConnection(sql_);
  const auto failed = [&](const std::string& why) {
    abandoned_ = true;
    return soci::soci_error("ping failed: " + why);
  };
  if (PQsendQuery(connection, kPostgresqlWriteRefusal) == 0) {
    throw failed(PQerrorMessage(connection));
  }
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
  std::string refusal;
  while (PGresult* result = PQgetResult(connection)) {
    const bool rows = PQresultStatus(result) == PGRES_TUPLES_OK;
    answered = answered && rows;
    if (rows && PQntuples(result) == 1) refusal = PQgetvalue(result, 0, 0);
    PQclear(result);
  }
  if (!answered) throw failed(PQerrorMessage(connection));
  if (refusal.empty()) return std::nullopt;
  return refusal;
}

}  // namespace lumedra::service
