/*
 * Sorts a database exception into a kind by its dynamic type and, for driver errors, by the
 * driver's code, then counts kinds in an array of atomics. The enum value serves as the index, so
 * threads can count without a lock.
 */
#include "db/error_counts.h"

#include "db/database_errors.h"
#include "db/database_file.h"

#include <soci/postgresql/soci-postgresql.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <sqlite3.h>

namespace lumedra::service {
namespace {

// In the order of ErrorKind, whose values index both this array and counts_: a new kind needs its
// place in the enum, here and in the size of counts_.
constexpr std::array<const char*, 4> kNames = {"connection", "timeout", "replaced", "other"};

// 57014: statement_timeout (or a cancel); 55P03: lock_timeout.
bool isPostgresqlTimeout(const soci::postgresql_soci_error& error) {
  const std::string state = error.sqlstate();
  return state == "57014" || state == "55P03";
}

bool isSqliteTimeout(const soci::sqlite3_soci_error& error) {
  return error.result() == SQLITE_BUSY || error.result() == SQLITE_LOCKED;
}

}  // namespace

ErrorKind kindOf(const std::exception& error) {
  if (dynamic_cast<const DatabaseUnavailable*>(&error)) return ErrorKind::Connection;
  // Counted as a connection failure because the connection broke, even though the commit may have
  // succeeded.
  if (dynamic_cast<const CommitOutcomeUnknown*>(&error)) return ErrorKind::Connection;
  if (dynamic_cast<const DatabaseTimeout*>(&error)) return ErrorKind::Timeout;
  if (dynamic_cast<const DatabaseFileReplaced*>(&error)) return ErrorKind::Replaced;
  if (const auto* postgresql = dynamic_cast<const soci::postgresql_soci_error*>(&error)) {
    return isPostgresqlTimeout(*postgresql) ? ErrorKind::Timeout : ErrorKind::Other;
  }
  if (const auto* sqlite = dynamic_cast<const soci::sqlite3_soci_error*>(&error)) {
    return isSqliteTimeout(*sqlite) ? ErrorKind::Timeout : ErrorKind::Other;
  }
  return ErrorKind::Other;
}

void ErrorCounts::count(ErrorKind kind) {
  // Relaxed order is enough: no other data depends on a counter, and the atomic add still loses no
  // count.
  counts_[static_cast<std::size_t>(kind)].fetch_add(1, std::memory_order_relaxed);
}

// Reads the counters one by one, so failures counted meanwhile may show in some kinds only.
std::map<std::string, std::uint64_t> ErrorCounts::byName() const {
  std::map<std::string, std::uint64_t> result;
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    result[kNames[i]] = counts_[i].load(std::memory_order_relaxed);
  }
  return result;
}

}  // namespace lumedra::service
