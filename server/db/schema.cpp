#include "db/schema.h"

#include "core/log.h"

#include <soci/soci.h>

#include <chrono>
#include <string>
#include <vector>

namespace lumedra::service {
namespace {

// Written in the SQL that SQLite and PostgreSQL share where they can; BIGINT
// and DOUBLE PRECISION are understood by both.
struct Step {
  std::vector<const char*> both;
  // A statement of the step in each backend's own words, before `both`.
  const char* sqliteOnly = nullptr;
  const char* postgresqlOnly = nullptr;
};

#define GOAL_CHANGE_COLUMNS                                                        \
  "changed_at TEXT NOT NULL, sucursal TEXT NOT NULL, base_before BIGINT NOT NULL, " \
  "optima_before BIGINT NOT NULL, ideal_before BIGINT NOT NULL, "                   \
  "base BIGINT NOT NULL, optima BIGINT NOT NULL, ideal BIGINT NOT NULL, "           \
  "client TEXT NOT NULL, certificate TEXT NOT NULL, port INTEGER NOT NULL"

#define HISTORY_COLUMNS                                                              \
  "sucursal TEXT NOT NULL, nombre TEXT NOT NULL, momento TEXT NOT NULL, "             \
  "puntos_reales DOUBLE PRECISION NOT NULL, puntos_faltantes DOUBLE PRECISION NOT NULL, " \
  "PRIMARY KEY (sucursal, nombre, momento), "                                         \
  "FOREIGN KEY (sucursal, nombre) REFERENCES operadores (sucursal, nombre)"

// Step N brings a database from version N - 1 to N. Never change a step
// that has shipped: add one.
const std::vector<Step>& steps() {
  static const std::vector<Step> all = {
      // 1: branches, operators and their points. IF NOT EXISTS: a database
      // made before the steps were numbered may hold some of them.
      {{R"(CREATE TABLE IF NOT EXISTS sucursales (
             codigo      TEXT PRIMARY KEY,
             nombre      TEXT NOT NULL,
             meta_base   BIGINT NOT NULL,
             meta_optima BIGINT NOT NULL,
             meta_ideal  BIGINT NOT NULL))",
        R"(CREATE TABLE IF NOT EXISTS operadores (
             sucursal TEXT NOT NULL REFERENCES sucursales (codigo),
             nombre   TEXT NOT NULL,
             tipo     TEXT NOT NULL CHECK (tipo IN ('Local', 'Foráneo')),
             activo   INTEGER NOT NULL DEFAULT 1 CHECK (activo IN (0, 1)),
             PRIMARY KEY (sucursal, nombre)))",
        R"(CREATE TABLE IF NOT EXISTS puntos (
             sucursal         TEXT NOT NULL,
             nombre           TEXT NOT NULL,
             puntos_reales    DOUBLE PRECISION NOT NULL,
             puntos_faltantes DOUBLE PRECISION NOT NULL,
             PRIMARY KEY (sucursal, nombre),
             FOREIGN KEY (sucursal, nombre) REFERENCES operadores (sucursal, nombre)))",
        R"(CREATE INDEX IF NOT EXISTS operadores_activos
             ON operadores (sucursal, activo, nombre, tipo))"}},
      // 2: every change of a branch's goals, written with the change. Only
      // the key is said differently.
      {{},
       "CREATE TABLE goal_changes (id INTEGER PRIMARY KEY, " GOAL_CHANGE_COLUMNS ")",
       "CREATE TABLE goal_changes (id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY, "
       GOAL_CHANGE_COLUMNS ")"},
      // 3: each operator's points over time. Its key serves the lookups
      // (an operator's latest row before a moment): on SQLite the table is
      // that key's b-tree itself, so a lookup is one search, not two. The
      // moment's index serves the import's removal of old rows.
      {{"CREATE INDEX historial_momento ON historial (momento)"},
       "CREATE TABLE historial (" HISTORY_COLUMNS ") WITHOUT ROWID",
       "CREATE TABLE historial (" HISTORY_COLUMNS ")"},
  };
  return all;
}

// Any number, the same for every instance: it names the migration lock.
constexpr long long kMigrationLock = 0x4c756d6564726131;  // "Lumedra1"

bool tableExists(soci::session& sql, Backend backend, const std::string& table) {
  int found = 0;
  if (backend == Backend::Sqlite) {
    sql << "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = :name",
        soci::use(table), soci::into(found);
  } else {
    sql << "SELECT COUNT(*) FROM pg_catalog.pg_tables "
           "WHERE schemaname = current_schema() AND tablename = :name",
        soci::use(table), soci::into(found);
  }
  return found > 0;
}

int recordedVersion(soci::session& sql, Backend backend) {
  int version = 0;
  if (backend == Backend::Sqlite) {
    sql << "PRAGMA user_version", soci::into(version);
  } else if (tableExists(sql, backend, "lumedra_schema")) {
    sql << "SELECT version FROM lumedra_schema", soci::into(version);
  }
  return version;
}

void recordVersion(soci::session& sql, Backend backend, int version) {
  if (backend == Backend::Sqlite) {
    // PRAGMA takes no bound values; the number is ours.
    sql << "PRAGMA user_version = " + std::to_string(version);
    return;
  }
  sql << "CREATE TABLE IF NOT EXISTS lumedra_schema (version INTEGER NOT NULL)";
  sql << "DELETE FROM lumedra_schema";
  sql << "INSERT INTO lumedra_schema (version) VALUES (:version)", soci::use(version);
}

// SQLite: a write transaction from its first statement, so that a second
// process starting at the same moment waits for it instead of failing.
// PostgreSQL: the advisory lock, held to the transaction's end; a waiter
// then finds the step done.
void beginStep(soci::session& sql, Backend backend, const std::string& name) {
  if (backend == Backend::Sqlite) {
    sql << "BEGIN IMMEDIATE";
    return;
  }
  sql << "BEGIN";
  int locked = 0;
  sql << "SELECT CASE WHEN pg_try_advisory_xact_lock(:key) THEN 1 ELSE 0 END",
      soci::use(kMigrationLock), soci::into(locked);
  if (locked == 1) return;
  logEvent(name + ": waiting for another instance to finish its schema step");
  const auto began = std::chrono::steady_clock::now();
  sql << "SELECT pg_advisory_xact_lock(:key)", soci::use(kMigrationLock);
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - began);
  logEvent(name + ": waited " + std::to_string(waited.count()) +
           " ms for another instance's schema step");
}

void applyStep(soci::session& sql, Backend backend, const Step& step) {
  const char* own = backend == Backend::Sqlite ? step.sqliteOnly : step.postgresqlOnly;
  if (own != nullptr) sql << own;
  for (const char* statement : step.both) sql << statement;
}

}  // namespace

int schemaVersion(soci::session& sql, Backend backend, const std::string& name) {
  int version = recordedVersion(sql, backend);
  if (version == 0 && tableExists(sql, backend, "sucursales")) version = 1;
  if (version > kSchemaVersion) {
    throw SchemaTooNew(name + " has schema version " + std::to_string(version) +
                       ", newer than this release's " + std::to_string(kSchemaVersion) +
                       ": a newer release wrote it; run that release, or restore a backup "
                       "taken before the upgrade");
  }
  return version;
}

void migrateSchema(soci::session& sql, Backend backend, const std::string& name) {
  if (schemaVersion(sql, backend, name) == kSchemaVersion) return;
  for (int target = 1; target <= kSchemaVersion; ++target) {
    beginStep(sql, backend, name);
    try {
      // Read again under the lock: another process may have taken the step.
      const int version = schemaVersion(sql, backend, name);
      if (version >= target) {
        sql << "COMMIT";
        continue;
      }
      applyStep(sql, backend, steps().at(static_cast<std::size_t>(target - 1)));
      recordVersion(sql, backend, target);
      sql << "COMMIT";
      logEvent(name + ": schema " + std::to_string(version) + " → " + std::to_string(target));
    } catch (...) {
      sql << "ROLLBACK";
      throw;
    }
  }
}

void prepareConnection(soci::session& sql, Backend backend, const DatabaseTimeouts& timeouts,
                       bool readOnly) {
  if (backend == Backend::Postgresql) {
    // libpq prints notices on standard error ("relation already exists" at
    // every start): keep the log to one line per request.
    sql << "SET client_min_messages = WARNING";
    // A statement stuck behind a lock fails instead of holding a worker.
    sql << "SET statement_timeout = " + std::to_string(timeouts.statement.count());
    if (readOnly) sql << "SET default_transaction_read_only = on";
    return;
  }
  // First: the other settings may already wait for another connection's lock.
  sql << "PRAGMA busy_timeout = " + std::to_string(timeouts.busy.count());
  sql << "PRAGMA foreign_keys = ON";
  if (readOnly) return;
  sql << "PRAGMA journal_mode = WAL";
  // An acknowledged save must survive a crash of the machine, not only of us.
  sql << "PRAGMA synchronous = FULL";
}

}  // namespace lumedra::service
