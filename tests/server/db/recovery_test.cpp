// The stores when a database fails under them: PostgreSQL restarted under
// requests or down at start, a save's connection lost at its start or at its
// commit, a lock held by another session, the SQLite file
// deleted or replaced, a server that never answers; and the health check and
// figures that show it. Real stores on a real PostgreSQL cluster, which these
// tests stop and start (tests/server/postgres-for-tests.sh).

#include "loopback_listener.h"
#include "scratch_folder.h"
#include "statement_cutting_relay.h"
#include "test_databases.h"

#include <actions/databases.h>
#include <db/database_errors.h>
#include <db/database_file.h>
#include <db/demo_data.h>

#include <boost/asio/io_context.hpp>

#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using namespace lumedra::service;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing_support::backendName;
using testing_support::controlTestPostgres;

constexpr const char* kSqlite = "sqlite";
constexpr const char* kPostgresql = "postgresql";
constexpr const char* kBranch = "12";
constexpr Goals kGoals{150, 300, 450};
const ChangeOrigin kOrigin{"127.0.0.1", "", 8443};

Dataset oneBranch() {
  Dataset data;
  data.branches = {{kBranch, "Centro", kGoals, 0}};
  data.operators = {{kBranch, "Ana Núñez", "Local", true, 0}};
  data.points = {{kBranch, "Ana Núñez", 100.5, 50, 0}};
  return data;
}

// The names of the databases that do not answer within the time-out.
std::vector<std::string> failing(const Databases& databases, std::chrono::milliseconds timeout) {
  std::vector<std::string> names;
  for (const Databases::Failure& failure : databases.failing(timeout)) {
    EXPECT_FALSE(failure.cause.empty()) << failure.dbHost;
    names.push_back(failure.dbHost);
  }
  return names;
}

std::uint64_t errorsOf(const Store& store, const std::string& kind) {
  return store.stats().errorsByKind.at(kind);
}

std::unique_ptr<soci::session> openSession(const DatabaseConfig& config) {
  const soci::backend_factory& backend =
      config.backend == Backend::Sqlite ? *soci::factory_sqlite3() : *soci::factory_postgresql();
  return std::make_unique<soci::session>(backend, connectionString(config));
}

// Starts the test cluster again when a test leaves it stopped, also when the
// test fails half-way.
class TestCluster {
public:
  TestCluster() = default;
  TestCluster(const TestCluster&) = delete;
  TestCluster& operator=(const TestCluster&) = delete;
  ~TestCluster() {
    std::string ignored;
    if (down_) controlTestPostgres("start", &ignored);
  }

  // pg_ctl waits until the cluster is down, or up again.
  void run(const std::string& arguments) {
    down_ = true;
    std::string why;
    ASSERT_TRUE(controlTestPostgres(arguments, &why)) << why;
    down_ = arguments.rfind("stop", 0) == 0;
  }

private:
  bool down_ = false;
};

// One SQLite and one PostgreSQL database, each holding branch 12.
class RecoveryTest : public testing::Test {
protected:
  void SetUp() override {
    std::string why;
    if (!std::getenv("LUMEDRA_TEST_POSTGRES_CTL")) {
      LUMEDRA_SKIP_OR_FAIL("LUMEDRA_TEST_POSTGRES_CTL is not set: no test cluster to restart");
    }
    LUMEDRA_EMPTY_DATABASE_OR_SKIP(postgresql, Backend::Postgresql, folder_, "recovery_test");
    sqlite_ = *testing_support::emptyDatabase(Backend::Sqlite, folder_, "recovery_test", &why);
    postgresql_ = *postgresql;
    // Names this test's connections among the cluster's, to find their server processes.
    postgresql_.target += " application_name=lumedra_recovery_test";
    for (const DatabaseConfig& config : {sqlite_, postgresql_}) Store(config).load(oneBranch());
  }

  std::map<std::string, DatabaseConfig, std::less<>> both() const {
    return {{kSqlite, sqlite_}, {kPostgresql, postgresql_}};
  }

  ScratchFolder folder_;
  DatabaseConfig sqlite_;
  DatabaseConfig postgresql_;
  TestCluster cluster_;
  // Runs nothing: the stores are called here, not through their queues.
  boost::asio::io_context io_;
};

// ---- PostgreSQL restarted and down at start ---------------------------------

struct Outcome {
  Clock::time_point started;
  bool succeeded = false;
  // Any failure but DatabaseUnavailable, and CommitOutcomeUnknown for a save
  // whose COMMIT the restart cut.
  std::string error;
};

// Requests from four threads, saves and points queries, until stopped.
class RequestStream {
public:
  explicit RequestStream(Store& store) {
    for (int i = 0; i < 4; ++i) threads_.emplace_back([this, &store, i] { run(store, i % 2 == 0); });
  }
  std::vector<Outcome> stop() {
    stopping_ = true;
    for (std::thread& thread : threads_) thread.join();
    return outcomes_;
  }

private:
  void run(Store& store, bool saves) {
    while (!stopping_) {
      Outcome outcome{Clock::now(), false, {}};
      try {
        outcome.succeeded = saves ? store.saveGoals(kBranch, kGoals, kOrigin)
                                  : store.points(kBranch, "Todos").size() == 1;
      } catch (const DatabaseUnavailable&) {
      } catch (const CommitOutcomeUnknown&) {
      } catch (const std::exception& error) {
        outcome.error = error.what();
      }
      {
        const std::lock_guard lock(mutex_);
        outcomes_.push_back(outcome);
      }
      std::this_thread::sleep_for(5ms);
    }
  }

  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<Outcome> outcomes_;
  std::vector<std::thread> threads_;
};

TEST_F(RecoveryTest, PostgresqlRestartedUnderRequestsAnswersAgainWithinASecond) {
  Store store(postgresql_, kPostgresql);
  RequestStream stream(store);
  std::this_thread::sleep_for(300ms);
  cluster_.run("restart -m fast");
  const Clock::time_point back = Clock::now();
  std::this_thread::sleep_for(1500ms);
  const std::vector<Outcome> outcomes = stream.stop();

  // Counted, with the first of each, rather than one failure per request.
  std::size_t otherErrors = 0;
  std::size_t failedLater = 0;
  std::size_t succeededLater = 0;
  std::string firstError;
  for (const Outcome& outcome : outcomes) {
    if (!outcome.error.empty() && otherErrors++ == 0) firstError = outcome.error;
    if (outcome.started < back + 1s) continue;
    ++(outcome.succeeded ? succeededLater : failedLater);
  }
  EXPECT_EQ(otherErrors, 0u) << "only \"unavailable\" while it is down, first: " << firstError;
  EXPECT_EQ(failedLater, 0u) << "requests failing from a second after PostgreSQL was back";
  EXPECT_GT(succeededLater, 0u);
  EXPECT_GT(errorsOf(store, "connection"), 0u) << "the restart broke the open connections";
  EXPECT_EQ(store.stats().connectionsInUse, 0u);
}

TEST_F(RecoveryTest, PostgresqlDownAtStartIsRefusedUntilUpWhileSqliteServes) {
  cluster_.run("stop -m fast");
  const Databases databases(io_.get_executor(), both());
  Store& postgresql = *databases.find(kPostgresql)->store;
  Store& sqlite = *databases.find(kSqlite)->store;

  EXPECT_THROW(postgresql.branches(), DatabaseUnavailable);
  EXPECT_EQ(sqlite.branches().size(), 1u);
  EXPECT_TRUE(sqlite.saveGoals(kBranch, kGoals, kOrigin));
  EXPECT_EQ(failing(databases, 2s), std::vector<std::string>{kPostgresql});

  cluster_.run("start");
  const Clock::time_point back = Clock::now();
  std::optional<Goals> goals;
  while (!goals && Clock::now() < back + 1s) {
    try {
      goals = postgresql.goals(kBranch);
    } catch (const DatabaseUnavailable&) {
      std::this_thread::sleep_for(20ms);
    }
  }
  EXPECT_EQ(goals, kGoals) << "not answering within a second of PostgreSQL being up";
  EXPECT_TRUE(databases.failing(2s).empty());
  EXPECT_GT(errorsOf(postgresql, "connection"), 0u);
  EXPECT_EQ(sqlite.stats().errorsByKind, (std::map<std::string, std::uint64_t>{
      {"connection", 0}, {"other", 0}, {"replaced", 0}, {"timeout", 0}}));
}

// --demo: an empty database seeds when it first answers, also after being
// down at start; one with data is left as it is.
TEST_F(RecoveryTest, DemoDataSeedsAnEmptyDatabaseWhenItFirstAnswers) {
  {
    const auto sql = openSession(postgresql_);
    *sql << "DELETE FROM historial";
    *sql << "DELETE FROM puntos";
    *sql << "DELETE FROM operadores";
    *sql << "DELETE FROM sucursales";
  }
  cluster_.run("stop -m fast");
  const Databases databases(io_.get_executor(), both(), {}, demoDataset());
  Store& postgresql = *databases.find(kPostgresql)->store;
  EXPECT_THROW(postgresql.branches(), DatabaseUnavailable);

  cluster_.run("start");
  const Clock::time_point back = Clock::now();
  std::vector<Branch> seeded;
  while (seeded.empty() && Clock::now() < back + 1s) {
    try {
      seeded = postgresql.branches();
    } catch (const DatabaseUnavailable&) {
      std::this_thread::sleep_for(20ms);
    }
  }
  EXPECT_EQ(seeded.size(), demoDataset().branches.size());
  EXPECT_EQ(databases.find(kSqlite)->store->branches().size(), 1u) << "seeded over existing data";
}

// ---- a save's connection lost at one of its statements ---------------------

struct CutCase {
  std::string name;
  std::string statement;  // the simple query at which the relay cuts the connection
  bool acknowledged;
};

class CutSaveTest : public RecoveryTest, public testing::WithParamInterface<CutCase> {
protected:
  // The test cluster's port, from its connection string.
  static int serverPort() {
    const std::string server = std::getenv("LUMEDRA_TEST_POSTGRES");
    const std::size_t port = server.find("port=");
    return port == std::string::npos ? 5432 : std::stoi(server.substr(port + 5));
  }
};

// Cut before its commit, a save runs again on a new connection; cut at its
// commit, which the server did take, it may not: either way the record holds
// exactly one row for it.
TEST_P(CutSaveTest, LeavesExactlyOneRecordRow) {
  const CutCase& cut = GetParam();
  StatementCuttingRelay relay(serverPort());
  DatabaseConfig relayed = postgresql_;
  relayed.target += " port=" + std::to_string(relay.port());
  Store store(relayed, kPostgresql);
  constexpr Goals kNewGoals{1, 2, 3};

  relay.cutAtNext(cut.statement);
  if (cut.acknowledged) {
    EXPECT_TRUE(store.saveGoals(kBranch, kNewGoals, kOrigin));
  } else {
    try {
      store.saveGoals(kBranch, kNewGoals, kOrigin);
      ADD_FAILURE() << "a save whose commit's outcome is unknown was acknowledged";
    } catch (const CommitOutcomeUnknown& error) {
      EXPECT_NE(std::string(error.what()).find("the commit's outcome is unknown"),
                std::string::npos)
          << error.what();
    }
  }
  EXPECT_EQ(relay.cuts(), 1);

  const auto sql = openSession(postgresql_);
  int rows = 0;
  *sql << "SELECT COUNT(*) FROM goal_changes", soci::into(rows);
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(Store(postgresql_).goals(kBranch), kNewGoals) << "the server took the save";
  EXPECT_TRUE(store.saveGoals(kBranch, kGoals, kOrigin)) << "the store goes on on a new connection";
}

INSTANTIATE_TEST_SUITE_P(
    Statements, CutSaveTest,
    testing::Values(CutCase{"AtItsBegin", "BEGIN", true}, CutCase{"AtItsCommit", "COMMIT", false}),
    [](const testing::TestParamInfo<CutCase>& tested) { return tested.param.name; });

// ---- a lock held by another session -----------------------------------------

struct LockCase {
  std::string name;
  Backend backend;
  std::vector<std::string> takeLock;
};

class HeldLockTest : public RecoveryTest, public testing::WithParamInterface<LockCase> {};

TEST_P(HeldLockTest, SaveFailsAtTheTimeOutAndDelaysNoOtherDatabase) {
  const LockCase& lock = GetParam();
  const DatabaseConfig& locked = lock.backend == Backend::Sqlite ? sqlite_ : postgresql_;
  DatabaseTimeouts timeouts;
  timeouts.statement = timeouts.busy = 1s;
  Store store(locked, "locked", timeouts);
  ScratchFolder otherFolder;
  DatabaseConfig otherConfig = sqlite_;
  otherConfig.target = (otherFolder.path() / "other.db").string();
  Store other(otherConfig);
  other.load(oneBranch());

  const auto holder = openSession(locked);
  for (const std::string& statement : lock.takeLock) *holder << statement;
  const Clock::time_point started = Clock::now();
  std::thread saver([&] { EXPECT_THROW(store.saveGoals(kBranch, kGoals, kOrigin), soci::soci_error); });
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(store.stats().connectionsInUse, 1u) << "the save waits for the lock";
  const Clock::time_point otherStarted = Clock::now();
  EXPECT_TRUE(other.saveGoals(kBranch, kGoals, kOrigin));
  EXPECT_LT(Clock::now() - otherStarted, 500ms);
  saver.join();
  const auto waited = Clock::now() - started;
  EXPECT_GE(waited, 900ms);
  EXPECT_LT(waited, 5s);
  EXPECT_EQ(errorsOf(store, "timeout"), 1u);

  *holder << "ROLLBACK";
  EXPECT_TRUE(store.saveGoals(kBranch, kGoals, kOrigin)) << "the lock is gone";
}

INSTANTIATE_TEST_SUITE_P(
    Backends, HeldLockTest,
    testing::Values(LockCase{"Sqlite", Backend::Sqlite, {"BEGIN IMMEDIATE"}},
                    LockCase{"Postgresql",
                             Backend::Postgresql,
                             {"BEGIN", "LOCK TABLE sucursales IN ACCESS EXCLUSIVE MODE"}}),
    [](const testing::TestParamInfo<LockCase>& tested) { return tested.param.name; });

// ---- the SQLite file deleted or replaced ------------------------------------

struct FileCase {
  std::string name;
  // Does it to the file at the path; the store has it open.
  std::function<void(const std::filesystem::path&)> change;
  std::string says;
};

class SqliteFileTest : public testing::TestWithParam<FileCase> {
protected:
  void SetUp() override {
    config_.target = (folder_.path() / "lumedra.db").string();
    Store(config_).load(oneBranch());
  }

  ScratchFolder folder_;
  DatabaseConfig config_;
  boost::asio::io_context io_;
};

TEST_P(SqliteFileTest, RequestsFailAndNothingIsCreatedOrSeeded) {
  const std::filesystem::path file = config_.target;
  Databases databases(io_.get_executor());
  // Started with demo data to seed, which the database did not need.
  databases.add(kSqlite, std::make_unique<Store>(config_, kSqlite, DatabaseTimeouts{}, demoDataset()));
  Store& store = *databases.find(kSqlite)->store;
  ASSERT_TRUE(store.saveGoals(kBranch, kGoals, kOrigin));

  GetParam().change(file);
  const bool existed = std::filesystem::exists(file);
  try {
    store.saveGoals(kBranch, kGoals, kOrigin);
    FAIL() << "a save into a file that is no longer there was acknowledged";
  } catch (const DatabaseFileReplaced& error) {
    EXPECT_NE(std::string(error.what()).find(file.string() + " was " + GetParam().says),
              std::string::npos)
        << error.what();
  }
  EXPECT_THROW(store.branches(), DatabaseFileReplaced);
  EXPECT_EQ(failing(databases, 2s), std::vector<std::string>{kSqlite});
  EXPECT_EQ(errorsOf(store, "replaced"), 3u);

  ASSERT_EQ(std::filesystem::exists(file), existed) << "the store created the file again";
  if (existed) {
    const auto replacement = openSession(config_);
    int branches = -1;
    *replacement << "SELECT COUNT(*) FROM sucursales", soci::into(branches);
    EXPECT_EQ(branches, 0) << "demo data seeded into the replacement";
  }
}

void deleteFile(const std::filesystem::path& file) { std::filesystem::remove(file); }

// Another database with the same tables but no rows, moved over the path.
void replaceWithEmptyDatabase(const std::filesystem::path& file) {
  const std::filesystem::path fresh = file.string() + ".new";
  {
    DatabaseConfig config;
    config.target = fresh.string();
    Store create(config);
  }
  std::filesystem::rename(fresh, file);
}

INSTANTIATE_TEST_SUITE_P(Changes, SqliteFileTest,
                         testing::Values(FileCase{"Deleted", deleteFile, "deleted"},
                                         FileCase{"Replaced", replaceWithEmptyDatabase,
                                                  "replaced"}),
                         [](const testing::TestParamInfo<FileCase>& tested) {
                           return tested.param.name;
                         });

// ---- the health check, bounded --------------------------------------------

// A loopback port whose connections the kernel accepts and nobody answers.
class SilentServer {
public:
  SilentServer() {
    const testing_support::LoopbackListener listening = testing_support::listenOnLoopback();
    socket_ = listening.socket;
    port_ = listening.port;
  }
  ~SilentServer() { ::close(socket_); }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  int port() const { return port_; }

private:
  int socket_ = -1;
  int port_ = 0;
};

// The server processes of this test's connections, stopped until destroyed.
class FrozenBackends {
public:
  explicit FrozenBackends(const DatabaseConfig& postgresql) {
    const auto admin = openSession(postgresql);
    int pid = 0;
    soci::statement query =
        (admin->prepare << "SELECT pid FROM pg_stat_activity WHERE application_name = "
                          "'lumedra_recovery_test' AND pid <> pg_backend_pid()",
         soci::into(pid));
    query.execute();
    std::vector<int> found;
    while (query.fetch()) found.push_back(pid);
    for (const int process : found) {
      if (::kill(process, SIGSTOP) != 0) {
        resume();
        throw std::runtime_error("cannot stop a server process (root needed)");
      }
      pids_.push_back(process);
    }
  }
  ~FrozenBackends() { resume(); }
  FrozenBackends(const FrozenBackends&) = delete;
  FrozenBackends& operator=(const FrozenBackends&) = delete;

  std::size_t count() const { return pids_.size(); }

private:
  void resume() {
    for (const int stopped : pids_) ::kill(stopped, SIGCONT);
  }

  std::vector<int> pids_;
};

TEST_F(RecoveryTest, HealthCheckNamesTheDatabasesThatDoNotAnswerInBoundedTime) {
  const SilentServer silent;
  DatabaseConfig hung = postgresql_;
  hung.target = "host=127.0.0.1 port=" + std::to_string(silent.port()) + " dbname=none user=none";
  hung.poolSize = 1;
  auto configs = both();
  configs.emplace("hung", hung);
  const Databases databases(io_.get_executor(), configs);

  // libpq's connect_timeout (2 s) bounds the check of the server that never answers.
  const auto failingWithin = [&](std::chrono::milliseconds timeout) {
    const Clock::time_point started = Clock::now();
    const std::vector<std::string> names = failing(databases, timeout);
    EXPECT_LT(Clock::now() - started, 4s);
    return names;
  };
  EXPECT_EQ(failingWithin(1s), std::vector<std::string>{"hung"});
  {
    const FrozenBackends frozen(postgresql_);
    ASSERT_GT(frozen.count(), 0u);
    EXPECT_EQ(failingWithin(1s), (std::vector<std::string>{"hung", kPostgresql}));
  }
  EXPECT_EQ(failingWithin(1s), std::vector<std::string>{"hung"});

  for (const DatabaseStats& stats : databases.stats()) {
    EXPECT_EQ(stats.connectionsInUse, 0u) << stats.name;
    EXPECT_EQ(stats.connectionsIdle, stats.name == "hung" ? 0u : 1u) << stats.name;
  }
  EXPECT_GT(errorsOf(*databases.find("hung")->store, "connection"), 0u);
  EXPECT_EQ(errorsOf(*databases.find(kPostgresql)->store, "timeout"), 1u);
}

}  // namespace
