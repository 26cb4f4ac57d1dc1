#pragma once

// One database behind a pool of connections: the queries the service answers
// and the loads of the import and the demo seed. Thread-safe; every call
// leases a connection for its own duration.
//
// Failures: DatabaseUnavailable when the database cannot be reached (a call
// that lost its connection is retried once on a new one first: every call is
// idempotent until its COMMIT is sent); CommitOutcomeUnknown when the
// connection was lost after that, which is never retried; DatabaseFileReplaced
// when the SQLite file was deleted or replaced under the service;
// soci::soci_error for SQL errors and time-outs.

#include "core/config.h"
#include "db/connection_pool.h"
#include "db/database_file.h"
#include "db/database_stats.h"
#include "db/database_timeouts.h"
#include "db/dataset.h"
#include "db/error_counts.h"
#include "db/goal_changes.h"
#include "db/history_query.h"
#include "db/points_query.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumedra::service {

// An operator's points now, and its latest history row in each window asked
// for (nothing where it has none there).
struct OperatorHistory {
  std::string name;
  double reales = 0;
  std::vector<std::optional<double>> latest;
};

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
  // Looks at the database read-only first: throws SchemaTooNew for a
  // database of a newer release and, unless the use is Report,
  // DatabaseNotWritable for one that would refuse writes, both before
  // anything touches it. Then, for the Serve use, opens a read-write
  // connection and takes the schema steps still missing (see db/schema.h);
  // the other uses only read. A database that cannot be reached is not
  // thrown: its calls throw DatabaseUnavailable until it answers. `name`
  // names it in the log, which tells when it stops and starts answering; a
  // store without a name (a one-off command) leaves that to the exceptions
  // its caller reports.
  //
  // `seed` is loaded into the database when it first answers, if it has no
  // branches then: at once, or later for a database down at start.
  explicit Store(const DatabaseConfig& config, std::string name = {},
                 const DatabaseTimeouts& timeouts = {}, std::optional<Dataset> seed = {});

  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  std::vector<Branch> branches();
  bool hasBranch(const std::string& code);
  // Active operators of the branch, by name; tipo "Todos" selects every type.
  std::vector<OperatorPoints> points(const std::string& branch, const std::string& tipo);
  std::optional<Goals> goals(const std::string& branch);
  // False when the branch does not exist; nothing is written then. The
  // change goes on record in the same transaction.
  bool saveGoals(const std::string& branch, const Goals& goals, const ChangeOrigin& origin);
  // The operators of points(branch, tipo), in its order, read in one
  // snapshot with their history in each window.
  std::vector<OperatorHistory> history(const std::string& branch, const std::string& tipo,
                                       const std::vector<HistoryWindow>& windows);
  // The history's settings and the periods they make.
  const HistoryConfig& historyConfig() const { return history_; }
  const PointsCalendar& calendar() const { return calendar_; }
  // The record, oldest first; none in a database older than the record.
  std::vector<GoalChange> goalChanges(const GoalChangeFilter& filter);
  // The schema version the database had when first opened; -1 before then.
  int schemaVersionFound() const { return schemaVersionFound_; }

  bool isEmpty();
  // Upserts every record in one transaction: all of them or none. Each
  // points row that changes (or is new) puts a history row at the load's
  // moment; history rows older than the configured days go.
  void load(const Dataset& dataset);

  // Throws unless a trivial query is answered within the time-out, also when
  // the database hangs; DatabaseNotWritable when it answers but would refuse
  // writes.
  void ping(std::chrono::milliseconds timeout);
  DatabaseStats stats() const;

private:
  using Deadline = std::chrono::steady_clock::time_point;

  template <typename Action>
  auto withConnection(Action&& action, Deadline deadline = Deadline::max());
  // Counts the failure and closes the connection if it was lost; true when
  // the call failed only for that, and deserves one more try on a new one.
  bool lostConnection(ConnectionPool::Lease& lease, const std::exception& error);
  Connection& checkedOut(ConnectionPool::Lease& lease, bool fresh);
  std::unique_ptr<Connection> open();
  std::unique_ptr<Connection> connect(Connection::Access access) const;
  // The look, then for the Serve use the schema steps and the seed, once.
  // Returns the connection it made for the pool, nullptr once done.
  std::unique_ptr<Connection> prepareOnce();
  // Read-only; nullptr for a SQLite file not made yet.
  std::unique_ptr<Connection> lookFirst();
  // Throws DatabaseNotWritable with the reason, if any.
  void refuseUnwritable(const std::optional<std::string>& why) const;
  void seed(soci::session& sql);
  // Commits, then makes sure the commit went into the file still in place.
  template <typename Transaction>
  void commit(Transaction& transaction);
  // The same in a call that withConnection may run again: a connection lost
  // once the COMMIT was sent throws CommitOutcomeUnknown, which it does not.
  template <typename Transaction>
  void commit(Connection& connection, Transaction& transaction);
  void noteAvailable(bool available, const std::string& why);
  std::string describe() const;

  const std::string name_;
  const Backend backend_;
  const DatabaseTimeouts timeouts_;
  const std::string connectionString_;
  // SQLite only.
  std::unique_ptr<DatabaseFile> file_;
  const std::optional<Dataset> seed_;
  const DatabaseUse use_;
  const HistoryConfig history_;
  const PointsCalendar calendar_;
  std::mutex prepareMutex_;
  bool prepared_ = false;
  std::atomic<int> schemaVersionFound_{-1};
  // After the steps the Serve use takes; what was found for the others.
  std::atomic<int> schemaVersion_{-1};
  std::atomic<bool> available_{true};
  ErrorCounts errors_;
  ConnectionPool pool_;
};

}  // namespace lumedra::service
