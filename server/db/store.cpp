/*
 * Reads and writes one database, SQLite or PostgreSQL, over a pool of SOCI connections. Each call
 * hands a lambda to withConnection(), which leases a slot, opens a connection if the slot is
 * empty, and runs the lambda a second time when the connection was lost. The first open goes
 * through prepareOnce(), which looks at the schema version before anything is written and, for a
 * serving store, migrates and seeds. Writes run in a transaction and end in commit(), which tells
 * a refused commit from one whose outcome is unknown.
 */
#include "db/store.h"

#include "core/log.h"
#include "core/text.h"
#include "core/utc_time.h"
#include "db/database_errors.h"
#include "db/record_transaction.h"
#include "db/schema.h"

#include <soci/soci.h>

namespace lumedra::service {
namespace {

// The upserts share one syntax in SQLite (3.24+) and PostgreSQL (9.5+).
constexpr const char* kUpsertBranch =
    "INSERT INTO sucursales (codigo, nombre, meta_base, meta_optima, meta_ideal) "
    "VALUES (:codigo, :nombre, :base, :optima, :ideal) "
    "ON CONFLICT (codigo) DO UPDATE SET nombre = excluded.nombre, "
    "meta_base = excluded.meta_base, meta_optima = excluded.meta_optima, "
    "meta_ideal = excluded.meta_ideal";
// An operator already there takes the loaded tipo and activo. One that the load leaves out keeps
// its row: nothing here deletes or deactivates it.
constexpr const char* kUpsertOperator =
    "INSERT INTO operadores (sucursal, nombre, tipo, activo) "
    "VALUES (:sucursal, :nombre, :tipo, :activo) "
    "ON CONFLICT (sucursal, nombre) DO UPDATE SET tipo = excluded.tipo, activo = excluded.activo";
// A row left as it was counts as no change: it puts nothing on the history.
constexpr const char* kUpsertPoints =
    "INSERT INTO puntos (sucursal, nombre, puntos_reales, puntos_faltantes) "
    "VALUES (:sucursal, :nombre, :reales, :faltantes) "
    "ON CONFLICT (sucursal, nombre) DO UPDATE SET puntos_reales = excluded.puntos_reales, "
    "puntos_faltantes = excluded.puntos_faltantes "
    "WHERE puntos.puntos_reales <> excluded.puntos_reales "
    "OR puntos.puntos_faltantes <> excluded.puntos_faltantes";
// The key includes the moment, so importing the same past rows twice changes nothing, and two
// loads within one second leave a single row with the later values.
constexpr const char* kUpsertHistory =
    "INSERT INTO historial (sucursal, nombre, momento, puntos_reales, puntos_faltantes) "
    "VALUES (:sucursal, :nombre, :momento, :reales, :faltantes) "
    "ON CONFLICT (sucursal, nombre, momento) DO UPDATE SET "
    "puntos_reales = excluded.puntos_reales, puntos_faltantes = excluded.puntos_faltantes";

// Runs `write` for one record and names the record's line when it fails.
template <typename Record, typename Write>
void loadRecord(const Record& record, const char* kind, Write&& write) {
  try {
    write();
  } catch (const soci::soci_error& error) {
    const std::string where = record.line > 0 ? "line " + std::to_string(record.line) + ": " : "";
    throw LoadError(where + kind + " refused by the database: " + error.get_error_message());
  }
}

void upsertHistory(soci::session& sql, const std::string& branch, const std::string& name,
                   const std::string& moment, double reales, double faltantes) {
  sql << kUpsertHistory, soci::use(branch), soci::use(name), soci::use(moment), soci::use(reales),
      soci::use(faltantes);
}

// `moment`: when the load happens, for the history of the points it changes.
void upsert(soci::session& sql, const Dataset& dataset, const std::string& moment) {
  // The order follows the foreign keys: an operator needs its branch, and points and history need
  // their operator.
  for (const BranchRecord& branch : dataset.branches) {
    loadRecord(branch, "branch", [&] {
      sql << kUpsertBranch, soci::use(branch.code), soci::use(branch.name),
          soci::use(branch.goals.base), soci::use(branch.goals.optima),
          soci::use(branch.goals.ideal);
    });
  }
  for (const OperatorRecord& op : dataset.operators) {
    // The column is an INTEGER checked to be 0 or 1. SOCI binds by reference, so the value needs a
    // variable that lives until the statement has run.
    const int active = op.active ? 1 : 0;
    loadRecord(op, "operator", [&] {
      sql << kUpsertOperator, soci::use(op.branch), soci::use(op.name), soci::use(op.tipo),
          soci::use(active);
    });
  }
  for (const PointsRecord& points : dataset.points) {
    loadRecord(points, "points", [&] {
      // A statement object instead of sql <<, because the number of affected rows is asked of it
      // afterwards.
      soci::statement write =
          (sql.prepare << kUpsertPoints, soci::use(points.branch),
           soci::use(points.operatorName), soci::use(points.reales), soci::use(points.faltantes));
      write.execute(true);
      // Zero rows means the stored points equal the loaded ones. With 10 and 2 stored, loading 10
      // and 2 stops here; loading 12 and 2 updates the row and adds 12 and 2 to the history at
      // `moment`.
      if (write.get_affected_rows() == 0) return;
      upsertHistory(sql, points.branch, points.operatorName, moment, points.reales,
                    points.faltantes);
    });
  }
  // Last, so an imported row for the same operator and second replaces the one the points loop has
  // just written.
  for (const HistoryRecord& past : dataset.history) {
    loadRecord(past, "history", [&] {
      upsertHistory(sql, past.branch, past.operatorName, utcSecondText(past.moment), past.reales,
                    past.faltantes);
    });
  }
}

// Compares text, so each momento must be written by utcSecondText(), as the loads above do. A row
// exactly at `oldest` stays.
void dropHistoryBefore(soci::session& sql, std::chrono::sys_seconds oldest) {
  const std::string text = utcSecondText(oldest);
  sql << "DELETE FROM historial WHERE momento < :oldest", soci::use(text);
}

// One snapshot for every read of a request: the operators of each read are
// then the same. SQLite reads one snapshot in any transaction.
void beginSnapshot(soci::session& sql, Backend backend) {
  // PostgreSQL's default level takes a new snapshot for each statement. The setting holds for the
  // current transaction only and is refused once a query has run in it, so call this right after
  // the transaction begins.
  if (backend == Backend::Postgresql) {
    sql << "SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY";
  }
}

// The old levels come from the branch's own row and the new ones from the caller. An unknown code
// selects no row and so inserts none, which is how saveGoals() learns of it. Values are bound by
// position: keep the order of the placeholders and of the soci::use calls the same.
constexpr const char* kRecordChange =
    "INSERT INTO goal_changes (changed_at, sucursal, base_before, optima_before, ideal_before, "
    "base, optima, ideal, client, certificate, port) "
    "SELECT :at, codigo, meta_base, meta_optima, meta_ideal, :base, :optima, :ideal, "
    ":client, :certificate, :port FROM sucursales WHERE codigo = :codigo";

// No branches also means no operators, points or history, which hang on a branch through their
// foreign keys.
int branchCount(soci::session& sql) {
  int count = 0;
  sql << "SELECT COUNT(*) FROM sucursales", soci::into(count);
  return count;
}

// libpq takes the last value of a repeated key: settings in the configured
// connection string win over these. tcp_user_timeout: a server host that
// vanished without closing its connections never acknowledges what is sent
// and would hold the request for the minutes of TCP's retries.
std::string withDefaults(const DatabaseConfig& config, const DatabaseTimeouts& timeouts) {
  if (config.backend == Backend::Sqlite) return connectionString(config);
  // libpq reads connect_timeout in seconds and tcp_user_timeout in milliseconds. Counts of 5 and
  // 3000 give "connect_timeout=5 tcp_user_timeout=3000 " before the configured string.
  return "connect_timeout=" + std::to_string(timeouts.connect.count()) +
         " tcp_user_timeout=" + std::to_string(timeouts.statement.count()) + " " +
         connectionString(config);
}

}  // namespace

// Runs the action at most twice. The second run starts from nothing, so an action must build its
// result in its own locals and leave no half-filled state outside.
template <typename Action>
auto Store::withConnection(Action&& action, Deadline deadline) {
  for (int attempt = 1;; ++attempt) {
    std::optional<ConnectionPool::Lease> lease = pool_.lease(deadline);
    if (!lease) {
      errors_.count(ErrorKind::Timeout);
      throw DatabaseTimeout(describe() + " has no free connection within the time-out");
    }
    try {
      // The second attempt does not take a pooled connection as it is: what broke the first may
      // have broken the idle ones too, so the slot is emptied and opened anew.
      return action(checkedOut(*lease, attempt > 1));
    } catch (const std::exception& error) {
      // When open() itself failed the slot is empty, which does not count as lost: its
      // DatabaseUnavailable goes straight to the caller.
      if (!lostConnection(*lease, error)) throw;
      // Leaving the loop body ends this lease before the next one is requested; otherwise a pool
      // of one would wait for itself.
      if (attempt == 1 && std::chrono::steady_clock::now() < deadline) continue;
      throw DatabaseUnavailable(describe() + " lost its connection: " + oneLine(failureText(error)));
    }
  }
}

Store::Store(const DatabaseConfig& config, std::string name, const DatabaseTimeouts& timeouts,
             std::optional<Dataset> seed)
    : name_(std::move(name)),
      backend_(config.backend),
      timeouts_(timeouts),
      connectionString_(withDefaults(config, timeouts)),
      seed_(std::move(seed)),
      use_(config.use),
      history_(config.history),
      calendar_(config.history.period, config.history.timeZone),
      pool_(config.poolSize) {
  // Set for SQLite only, so a null file_ means PostgreSQL in the rest of the class. It must exist
  // before the first connection, whose opening consults it.
  if (backend_ == Backend::Sqlite) file_ = std::make_unique<DatabaseFile>(config.target);
  try {
    // The empty action forces the first open, so migration and seeding happen at construction. A
    // SchemaTooNew is not caught and stops the store from being built.
    withConnection([](Connection&) {});
  } catch (const DatabaseUnavailable&) {
    // Logged by open(); the calls answer DatabaseUnavailable until it answers.
  }
}

bool Store::lostConnection(ConnectionPool::Lease& lease, const std::exception& error) {
  std::unique_ptr<Connection>& connection = lease.slot();
  const bool lost = connection && connection->lost();
  // Emptying the slot makes the next lease of it open a new connection.
  if (lost) connection.reset();
  // A time-out may leave the connection unusable too, but is no reason to retry.
  const bool retry = lost && kindOf(error) == ErrorKind::Other;
  // Counted per failed attempt: a call that succeeds on its second run still leaves one Connection
  // error in the statistics.
  errors_.count(retry ? ErrorKind::Connection : kindOf(error));
  return retry;
}

// The slot is filled only once open() has succeeded, and then keeps the connection for later
// leases.
Connection& Store::checkedOut(ConnectionPool::Lease& lease, bool fresh) {
  std::unique_ptr<Connection>& connection = lease.slot();
  if (fresh) connection.reset();
  // Before opening too: a deleted file must not be created again, empty.
  if (file_) file_->check();
  if (!connection) connection = open();
  return *connection;
}

std::unique_ptr<Connection> Store::open() {
  try {
    // A SOCI error during preparation, a failed migration included, is reported as unavailability
    // too. prepared_ is then still false, so the next open prepares again.
    std::unique_ptr<Connection> connection = prepareOnce();
    if (!connection) {
      // Null means that an earlier open did the preparing, or that a store which does not serve
      // found no SQLite file. Only Serve gets connections that may write.
      connection = connect(use_ == DatabaseUse::Serve ? Connection::Access::ReadWrite
                                                      : Connection::Access::ReadOnly);
    }
    if (file_) file_->opened();
    noteAvailable(true, {});
    return connection;
  } catch (const soci::soci_error& error) {
    // SOCI's messages name the server, never the password.
    const std::string why = oneLine(error.get_error_message());
    noteAvailable(false, why);
    throw DatabaseUnavailable(describe() + " is unavailable: " + why);
  }
}

std::unique_ptr<Connection> Store::connect(Connection::Access access) const {
  return std::make_unique<Connection>(backend_, connectionString_, timeouts_, access);
}

// Nothing writes before the look has read the version: a read-write SQLite
// connection alone sets the WAL journal, rewriting the header of a file that
// may be refused, and its close checkpoints the WAL into the file.
std::unique_ptr<Connection> Store::prepareOnce() {
  // Held through migration and seeding: other threads that open meanwhile wait here, then find
  // prepared_ set and connect for themselves.
  const std::lock_guard lock(prepareMutex_);
  if (prepared_) return nullptr;
  const bool mustWrite = use_ != DatabaseUse::Report;
  // A SQLite file first: a look into a WAL file writes its -shm beside it,
  // and fails where that cannot be written.
  if (mustWrite && file_) refuseUnwritable(file_->whyNotWritable());
  std::unique_ptr<Connection> look = lookFirst();
  // PostgreSQL has no file to examine, so the server is asked over the connection. `look` is not
  // null here: lookFirst() returns null only for a missing file.
  if (mustWrite && !file_) {
    refuseUnwritable(look->ping(std::chrono::steady_clock::now() + timeouts_.statement));
  }
  // Without Serve nothing is migrated. The version found is kept, since goalChanges() must know
  // whether its table exists, and the look becomes the caller's connection.
  if (use_ != DatabaseUse::Serve) {
    schemaVersion_ = schemaVersionFound_.load();
    prepared_ = true;
    return look;
  }
  look.reset();
  std::unique_ptr<Connection> writer = connect(Connection::Access::ReadWrite);
  migrateSchema(writer->sql(), backend_, describe());
  if (seed_) seed(writer->sql());
  schemaVersion_ = kSchemaVersion;
  // Set last: if the migration throws, the next open repeats the preparation and resumes after the
  // last step committed. A failed seed does not throw, so it does reach this line.
  prepared_ = true;
  return writer;
}

std::unique_ptr<Connection> Store::lookFirst() {
  // A missing file counts as version 0, without a connection, because a read-only one cannot
  // create it.
  if (file_ && !file_->exists()) {
    schemaVersionFound_ = 0;
    return nullptr;
  }
  std::unique_ptr<Connection> look = connect(Connection::Access::ReadOnly);
  schemaVersionFound_ = schemaVersion(look->sql(), backend_, describe());
  return look;
}

void Store::refuseUnwritable(const std::optional<std::string>& why) const {
  if (why) throw DatabaseNotWritable(describe() + " cannot be written: " + *why);
}

// A seed that fails is logged and not tried again: the database serves what
// it has.
void Store::seed(soci::session& sql) {
  try {
    soci::transaction transaction(sql);
    // A single branch is enough to leave the database alone. The return rolls back a transaction
    // that has written nothing.
    if (branchCount(sql) > 0) return;
    upsert(sql, *seed_, utcSecondText(history_.now()));
    commit(transaction);
    logEvent("seeded demo data into " + describe());
  } catch (const std::exception& error) {
    logEvent("demo data not seeded into " + describe() + ": " + oneLine(failureText(error)));
  }
}

template <typename Transaction>
void Store::commit(Transaction& transaction) {
  transaction.commit();
  // Checked again after the commit: a file deleted since checkedOut() would have taken the write
  // with it, and the caller must not be told it succeeded.
  if (file_) file_->check();
}

template <typename Transaction>
void Store::commit(Connection& connection, Transaction& transaction) {
  // If the connection still stands, the database refused the commit and its error goes on as it
  // is. If it is lost, the commit may have been applied, and a second run of saveGoals() could
  // record the change twice. lostConnection() retries errors of kind Other, so kindOf() must give
  // CommitOutcomeUnknown another kind.
  try {
    commit(transaction);
  } catch (const std::exception& error) {
    if (!connection.lost()) throw;
    throw CommitOutcomeUnknown(describe() + " lost its connection after a COMMIT was sent: the "
                               "commit's outcome is unknown, and it is not run again: " +
                               oneLine(failureText(error)));
  }
}

void Store::noteAvailable(bool available, const std::string& why) {
  // The exchange sets the new state and returns the old one in one step, so of several threads
  // meeting the same outage just the one that flips it logs. A store without a name logs nothing.
  if (available_.exchange(available) == available || name_.empty()) return;
  logEvent(available ? describe() + " answers again"
                     : describe() + " is unavailable: " + why +
                           "; its requests are refused until it answers");
}

std::string Store::describe() const {
  return name_.empty() ? "the database" : "database \"" + name_ + "\"";
}

std::vector<Branch> Store::branches() {
  return withConnection([](Connection& connection) {
    // Each fetch overwrites this row, so the loop stores copies. It is declared before the
    // statement bound to it and thus outlives it.
    Branch row;
    soci::statement query =
        (connection.sql().prepare << "SELECT codigo, nombre FROM sucursales ORDER BY codigo",
         soci::into(row.code), soci::into(row.name));
    query.execute();
    std::vector<Branch> result;
    while (query.fetch()) result.push_back(row);
    return result;
  });
}

bool Store::hasBranch(const std::string& code) {
  return withConnection([&](Connection& connection) {
    int count = 0;
    connection.sql() << "SELECT COUNT(*) FROM sucursales WHERE codigo = :codigo",
        soci::into(count), soci::use(code);
    return count > 0;
  });
}

std::vector<OperatorPoints> Store::points(const std::string& branch, const std::string& tipo) {
  return withConnection(
      [&](Connection& connection) { return connection.pointsQuery().run(branch, tipo); });
}

// Joins the queries by position, so both must list the same operators in the same order. With
// operators A and B, a window that yields 5 and nothing appends 5 to A's `latest` and an empty
// value to B's. Each operator ends with one entry per window, in the order of `windows`.
std::vector<OperatorHistory> Store::history(const std::string& branch, const std::string& tipo,
                                            const std::vector<HistoryWindow>& windows) {
  return withConnection([&](Connection& connection) {
    soci::transaction snapshot(connection.sql());
    beginSnapshot(connection.sql(), backend_);
    std::vector<OperatorHistory> operators;
    for (OperatorPoints& now : connection.pointsQuery().run(branch, tipo)) {
      operators.push_back({std::move(now.name), now.reales, {}});
    }
    for (const HistoryWindow& window : windows) {
      std::vector<std::optional<double>> latest =
          connection.historyQuery().latest(branch, tipo, window);
      // Compares only the counts; the matching order has to come from the queries themselves.
      if (latest.size() != operators.size()) {
        throw std::logic_error("the history's operators differ from the points' in one snapshot");
      }
      for (std::size_t i = 0; i < latest.size(); ++i) operators[i].latest.push_back(latest[i]);
    }
    snapshot.commit();
    return operators;
  });
}

std::optional<Goals> Store::goals(const std::string& branch) {
  // The return type is spelled out because nullopt and Goals would otherwise be deduced as two
  // types.
  return withConnection([&](Connection& connection) -> std::optional<Goals> {
    soci::session& sql = connection.sql();
    Goals goals;
    sql << "SELECT meta_base, meta_optima, meta_ideal FROM sucursales WHERE codigo = :codigo",
        soci::into(goals.base), soci::into(goals.optima), soci::into(goals.ideal),
        soci::use(branch);
    if (!sql.got_data()) return std::nullopt;
    return goals;
  });
}

// Returns false for an unknown branch. Goals equal to the stored ones are still saved and
// recorded.
bool Store::saveGoals(const std::string& branch, const Goals& goals,
                      const ChangeOrigin& origin) {
  return withConnection([&](Connection& connection) {
    soci::session& sql = connection.sql();
    RecordTransaction transaction(sql, backend_);
    // Read under the record's lock, so that times and ids keep one order.
    const std::string at = utcText(std::chrono::system_clock::now());
    // The record's row first: it reads the levels before the change under
    // the record's lock (and on PostgreSQL the row's), so that each row's
    // "before" is the last row's "after" however many saves run.
    soci::statement record =
        (sql.prepare << std::string(kRecordChange) +
                            (backend_ == Backend::Postgresql ? " FOR UPDATE" : ""),
         soci::use(at), soci::use(goals.base), soci::use(goals.optima), soci::use(goals.ideal),
         soci::use(origin.client), soci::use(origin.certificate), soci::use(origin.port),
         soci::use(branch));
    record.execute(true);
    // Nothing was inserted; the transaction's destructor rolls back and releases the lock.
    if (record.get_affected_rows() == 0) return false;
    // Comes after the record, which reads the old levels from this row. A base of 100 saved as 120
    // and then as 150 leaves the records 100 to 120 and 120 to 150.
    sql << "UPDATE sucursales SET meta_base = :base, meta_optima = :optima, "
           "meta_ideal = :ideal WHERE codigo = :codigo",
        soci::use(goals.base), soci::use(goals.optima), soci::use(goals.ideal), soci::use(branch);
    commit(connection, transaction);
    return true;
  });
}

std::vector<GoalChange> Store::goalChanges(const GoalChangeFilter& filter) {
  return withConnection([&](Connection& connection) {
    soci::session& sql = connection.sql();
    std::vector<GoalChange> changes;
    // A store that does not serve may be on an older schema without this table: it answers with no
    // changes instead of an SQL error.
    if (schemaVersion_ < kGoalChangesStep) return changes;
    GoalChange row;
    // Bound as a value, so one statement text serves both a single branch and, for an empty
    // filter, all of them.
    const int everyBranch = filter.branch.empty() ? 1 : 0;
    // The stored times are utcText's, all as wide: against the same form,
    // text order is time order. No time: every row.
    const std::string since = filter.since ? utcText(*filter.since) : std::string();
    soci::statement read =
        (sql.prepare << "SELECT changed_at, sucursal, base_before, optima_before, ideal_before, "
                        "base, optima, ideal, client, certificate, port FROM goal_changes "
                        "WHERE changed_at >= :since AND (:every = 1 OR sucursal = :branch) "
                        "ORDER BY id",
         soci::into(row.time), soci::into(row.branch), soci::into(row.before.base),
         soci::into(row.before.optima), soci::into(row.before.ideal), soci::into(row.after.base),
         soci::into(row.after.optima), soci::into(row.after.ideal), soci::into(row.origin.client),
         soci::into(row.origin.certificate), soci::into(row.origin.port),
         soci::use(since), soci::use(everyBranch), soci::use(filter.branch));
    read.execute();
    while (read.fetch()) changes.push_back(row);
    return changes;
  });
}

bool Store::isEmpty() {
  return withConnection([](Connection& connection) { return branchCount(connection.sql()) == 0; });
}

// All or nothing: one refused record throws LoadError, and the uncommitted transaction takes back
// the records before it.
void Store::load(const Dataset& dataset) {
  withConnection([&](Connection& connection) {
    soci::transaction transaction(connection.sql());
    // Read once, so the history's new rows and the cut-off below rest on the same moment.
    const std::chrono::sys_seconds now = history_.now();
    upsert(connection.sql(), dataset, utcSecondText(now));
    // After the upserts, so that imported rows already too old go as well. With 30 days kept, a
    // row exactly 30 days old stays and one a second older is removed.
    dropHistoryBefore(connection.sql(),
                      now - std::chrono::days(static_cast<std::chrono::days::rep>(history_.days)));
    commit(connection, transaction);
  });
}

void Store::ping(std::chrono::milliseconds timeout) {
  // One deadline covers both the wait for a free connection and the check made on it.
  const Deadline deadline = std::chrono::steady_clock::now() + timeout;
  std::optional<std::string> refusal = withConnection(
      [&](Connection& connection) { return connection.ping(deadline); }, deadline);
  // For SQLite the file must be writable too; a refusal already given by the connection is kept.
  if (!refusal && file_) refusal = file_->whyNotWritable();
  refuseUnwritable(refusal);
}

// Takes no lease, so it can answer while every connection is in use.
DatabaseStats Store::stats() const {
  const ConnectionPool::Counts counts = pool_.counts();
  return DatabaseStats{name_, counts.inUse, counts.idle, errors_.byName()};
}

}  // namespace lumedra::service
