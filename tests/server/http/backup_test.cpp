// The backup command against the real service process: a copy taken while
// saves go on holds every save acknowledged before it began, passes
// integrity_check, keeps the schema version and is served by a second
// service; an existing file is kept unless --force; what SQLite left beside
// the target never joins the copy; a failed copy or a bad command line
// leaves no file; a PostgreSQL entry gets the pg_dump line, never the
// password.

#include "https_client.h"
#include "scratch_folder.h"
#include "service_process.h"
#include "test_databases.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <soci/soci.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;
using testing_support::fileText;
using testing_support::freePort;
using testing_support::runCommand;
using testing_support::post;
using testing_support::ServiceProcess;
using namespace std::chrono_literals;
using Arguments = std::vector<std::string>;

const std::string kCerts = LUMEDRA_TEST_CERTS_DIR;

// The goals follow from base alone, 510 giving 510, 511 and 512, so a test needs to remember one
// number per save.
std::string saveBody(long long base) {
  return json{{"db_host", "localhost,1433"}, {"action", "guardaMetas"}, {"sucursal", 12},
              {"base", base},                {"optima", base + 1},      {"ideal", base + 2}}
      .dump();
}

// The name is joined into the statement because SQLite takes no bound parameter there. The result
// is read as text, so a word such as "wal" and a number such as the schema version go through the
// same helper.
std::string pragma(soci::session& sql, const std::string& name) {
  std::string value;
  sql << "PRAGMA " + name, soci::into(value);
  return value;
}

// The files in the folder whose names start with `stem`.
std::vector<std::string> filesStartingWith(const std::filesystem::path& folder,
                                           const std::string& stem) {
  // The prefix also catches SQLite's companions such as copy.db-wal and copy.db-journal. Directory
  // order is unspecified, which does not matter to callers that expect exactly one name or none.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(stem)) names.push_back(name);
  }
  return names;
}

// The service is not started for every test: some only write a configuration and run the command.
// Members are destroyed in reverse order, so the service handle goes before the folder its files
// are in.
class BackupTest : public testing::Test {
protected:
  std::filesystem::path writeConfig(const std::filesystem::path& config, int port,
                                    const json& databases) {
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before a process is given its path.
    std::ofstream(config) << json{{"ports", {port}},
                                  {"certificate", kCerts + "/server-valid.pem"},
                                  {"private_key", kCerts + "/server-valid.key"},
                                  {"threads", 2},
                                  {"databases", databases}}
                                 .dump();
    return config;
  }

  // Rewrites the same config.json that backup() passes on, so calling this again changes which
  // database the next backup reads.
  std::filesystem::path liveConfig(const std::filesystem::path& database) {
    return writeConfig(folder_.path() / "config.json", port_,
                       {{"localhost,1433", {{"sqlite", database.string()}}}});
  }

  void start() {
    liveConfig(live());
    service_ = std::make_unique<ServiceProcess>(folder_.path() / "config.json", log());
    ASSERT_TRUE(service_->waitUntilServing(port_)) << fileText(log());
  }

  // Runs a one-off command; its exit status, its output in `output`.
  int command(const Arguments& arguments, std::string& output) {
    const auto result = runCommand(arguments, folder_.path() / "command.out");
    output = result.printed;
    return result.status;
  }

  // Passes no --db-host, which is enough only while the configuration lists a single database.
  // Flags in `more` come after the other arguments.
  int backup(const std::filesystem::path& target, std::string& output, Arguments more = {}) {
    Arguments arguments = {"backup", target.string(), "--config",
                           (folder_.path() / "config.json").string()};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return command(arguments, output);
  }

  std::filesystem::path log() const { return folder_.path() / "service.log"; }
  std::filesystem::path live() const { return folder_.path() / "live.db"; }

  ScratchFolder folder_;
  const int port_ = freePort();
  std::unique_ptr<ServiceProcess> service_;
};

// Saves from several clients at once, each a value of its own, remembered
// when its 200 arrives.
class Saver {
public:
  // The threads begin saving at once and use this object through `this`, so it has to stay in
  // place until stop() has joined them.
  Saver(int port, int clients) {
    for (int client = 0; client < clients; ++client) {
      threads_.emplace_back([this, port, client] {
        for (long long n = 0; !stop_; ++n) {
          // Clients start a million apart and step by 3, the number of goals in a save: client 2
          // sends 2001000, then 2001003. A base found in the database therefore points to one
          // save.
          const long long base = 1000 + client * 1'000'000LL + n * 3;
          const int status = post(port, saveBody(base)).status;
          // Locked after the request has returned, so the clients really save in parallel and wait
          // for each other only to note the result.
          const std::lock_guard lock(mutex_);
          if (status == 200) acknowledged_.insert(base);
          else ++failed_;
        }
      });
    }
  }
  // A test that returns early from a failed ASSERT still joins here; destroying a joinable thread
  // would end the process.
  ~Saver() { stop(); }

  // Returns a copy, so the caller's set stays as it was at this moment while the threads go on
  // inserting.
  std::set<long long> acknowledged() const {
    const std::lock_guard lock(mutex_);
    return acknowledged_;
  }
  int failed() const {
    const std::lock_guard lock(mutex_);
    return failed_;
  }
  // Each client finishes the request it is in, so both results are final once this returns. The
  // joinable check lets a test call it and the destructor call it again.
  void stop() {
    stop_ = true;
    for (auto& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }

private:
  // Guards acknowledged_ and failed_; mutable so that the const readers can lock it.
  mutable std::mutex mutex_;
  std::set<long long> acknowledged_;
  int failed_ = 0;
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

TEST_F(BackupTest, ACopyTakenWhileSavesGoOnHoldsEveryAcknowledgedSaveAndIsServed) {
  constexpr int kClients = 8;
  constexpr std::size_t kSavesBefore = 32;
  start();
  const auto copy = folder_.path() / "copy.db";

  Saver saver(port_, kClients);
  // One failed save also ends the wait, so a service that stops answering leads to the failure
  // report below instead of an endless loop.
  while (saver.acknowledged().size() < kSavesBefore && saver.failed() == 0) {
    std::this_thread::sleep_for(5ms);
  }
  // Taken before the command starts: these saves must be in the copy, while later ones may or may
  // not be.
  const std::set<long long> before = saver.acknowledged();
  std::string said;
  const int status = backup(copy, said);
  // Counted before the saver stops, and never negative because the set only grows: 35 before and
  // 50 now give 15. Zero would mean the copy was not tested against concurrent saves.
  const std::size_t whileCopying = saver.acknowledged().size() - before.size();
  saver.stop();
  ASSERT_EQ(saver.failed(), 0) << fileText(log());
  ASSERT_EQ(status, 0) << said;
  EXPECT_GT(whileCopying, 0u) << "saves went on while the copy was taken";
  RecordProperty("saves_before", static_cast<int>(before.size()));
  RecordProperty("saves_while_copying", static_cast<int>(whileCopying));
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_NE(said.find("to " + copy.string() + ": schema version 3, " +
                      std::to_string(std::filesystem::file_size(copy)) + " bytes"),
            std::string::npos)
      << said;
  // Checked before the copy is opened below, since opening a database in WAL mode can itself
  // create files beside it.
  EXPECT_EQ(filesStartingWith(folder_.path(), "copy.db"), Arguments{"copy.db"})
      << "no temporary file or WAL left beside the copy";

  // Filled from the copy inside the block, whose end closes both sessions before the second
  // service opens the file.
  long long lastBase = 0;
  {
    soci::session original("sqlite3", "db=" + live().string());
    soci::session sql("sqlite3", "db=" + copy.string());
    EXPECT_EQ(pragma(sql, "integrity_check"), "ok");
    EXPECT_EQ(pragma(sql, "user_version"), pragma(original, "user_version"));
    EXPECT_EQ(pragma(sql, "journal_mode"), "wal");
    std::set<long long> inCopy;
    soci::rowset<long long> rows = (sql.prepare << "SELECT base FROM goal_changes");
    for (const long long base : rows) inCopy.insert(base);
    // Checks one direction only: the copy may also hold saves that were acknowledged after the
    // snapshot.
    for (const long long base : before) {
      EXPECT_TRUE(inCopy.contains(base)) << "save " << base << " was acknowledged before it";
    }
    // Ordered by id, not by base: the clients interleave, so the largest base need not be the last
    // save.
    sql << "SELECT base FROM goal_changes ORDER BY id DESC LIMIT 1", soci::into(lastBase);
  }

  // Restoring is starting the service on the copy.
  const int restoredPort = freePort();
  const auto restoredConfig = writeConfig(folder_.path() / "restored.json", restoredPort,
                                          {{"localhost,1433", {{"sqlite", copy.string()}}}});
  // The first service is still running, hence the separate port, configuration and log.
  ServiceProcess restored(restoredConfig, folder_.path() / "restored.log");
  ASSERT_TRUE(restored.waitUntilServing(restoredPort)) << fileText(folder_.path() / "restored.log");
  const auto goals =
      post(restoredPort, R"({"db_host":"localhost,1433","action":"consultaMetas","sucursal":12})");
  ASSERT_EQ(goals.status, 200) << goals.body;
  EXPECT_EQ(json::parse(goals.body)["metas"],
            (json{{"meta_base", lastBase}, {"meta_optima", lastBase + 1},
                  {"meta_ideal", lastBase + 2}}))
      << "the goals of the last save the copy holds";
}

TEST_F(BackupTest, AnExistingFileIsKeptUnlessForced) {
  start();
  const std::string kOld = "an older backup, not to be lost";
  struct Case {
    const char* name;
    bool existing;
    Arguments flags;
    // The exit status: 0 when the copy was made, 2 when the command refused.
    int status;
    bool replaced;
  };
  const std::vector<Case> cases = {
      {"new file", false, {}, 0, true},
      {"existing file", true, {}, 2, false},
      {"existing file, --force", true, {"--force"}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto target = folder_.path() / "target.db";
    // The cases share one path, so the file of the case before has to go first.
    std::filesystem::remove(target);
    if (c.existing) std::ofstream(target, std::ios::binary) << kOld;
    std::string said;
    EXPECT_EQ(backup(target, said, c.flags), c.status) << said;
    if (c.replaced) {
      soci::session sql("sqlite3", "db=" + target.string());
      EXPECT_EQ(pragma(sql, "integrity_check"), "ok");
    } else {
      EXPECT_EQ(fileText(target), kOld) << "left byte for byte";
      EXPECT_NE(said.find(target.string() + " already exists"), std::string::npos) << said;
    }
    EXPECT_EQ(filesStartingWith(folder_.path(), "target.db"), Arguments{"target.db"});
  }
  std::string said;
  // Even --force does not allow the service's own database as the target.
  EXPECT_EQ(backup(live(), said, {"--force"}), 2) << said;
  EXPECT_NE(said.find("is the live database itself"), std::string::npos) << said;
}

// A process that served an earlier copy under the target's name and ended
// without a checkpoint left its changes in TARGET-wal: opened with the new
// copy, they would be read as the copy's own pages.
TEST_F(BackupTest, TheCopyOpensAloneWhateverAnEarlierDatabaseLeftBesideIt) {
  start();
  struct Case {
    const char* name;
    bool targetKept;  // else only what was beside it remains
    Arguments flags;
  };
  const std::vector<Case> cases = {
      {"replaced with --force", true, {"--force"}},
      {"a new file where the leftovers remained", false, {}},
  };
  long long base = 500;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto target = folder_.path() / "x.db";
    std::string said;
    // Forced because the second case finds the x.db of the first.
    ASSERT_EQ(backup(target, said, {"--force"}), 0) << said;
    // Leaves goals 7, 8 and 9 in the WAL alone, values that no save in this test sends.
    testing_support::writeIntoWalOnly(
        target, {"UPDATE sucursales SET meta_base = 7, meta_optima = 8, meta_ideal = 9 "
                 "WHERE codigo = '12'"});
    // Without this leftover the checks below would pass without testing anything.
    ASSERT_TRUE(std::filesystem::exists(target.string() + "-wal"));
    std::ofstream(target.string() + "-journal", std::ios::binary) << "a journal of another file";
    if (!c.targetKept) std::filesystem::remove(target);

    // The cases save 510 and 520, so neither the leftover 7 nor the earlier copy's goals can be
    // mistaken for the new ones.
    base += 10;
    ASSERT_EQ(post(port_, saveBody(base)).status, 200);
    ASSERT_EQ(backup(target, said, c.flags), 0) << said;
    // Looked at before the session below opens the copy, which may create companions of its own.
    EXPECT_EQ(filesStartingWith(folder_.path(), "x.db"), Arguments{"x.db"});

    soci::session sql("sqlite3", "db=" + target.string());
    EXPECT_EQ(pragma(sql, "integrity_check"), "ok");
    long long stored = 0;
    long long recorded = 0;
    // The current goals and the record of changes are separate tables, so both are compared; a 7
    // here would have come from the old WAL.
    sql << "SELECT meta_base FROM sucursales WHERE codigo = '12'", soci::into(stored);
    sql << "SELECT base FROM goal_changes ORDER BY id DESC LIMIT 1", soci::into(recorded);
    EXPECT_EQ(stored, base) << "the goals saved before the copy";
    EXPECT_EQ(recorded, base) << "the record's last row";
  }
}

// No service is started, since the command reads the database named in the configuration by
// itself. A copy that fails ends with 1, unlike the 2 of a refused request.
TEST_F(BackupTest, ACopyThatFailsLeavesNoFile) {
  struct Case {
    const char* name;
    std::string content;  // none: the file is missing
    bool exists;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"missing database", "", false, "cannot open"},
      {"not a database", std::string(8192, 'x'), true, "file is not a database"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto source = folder_.path() / "source.db";
    std::filesystem::remove(source);
    if (c.exists) std::ofstream(source, std::ios::binary) << c.content;
    // Points the configuration at the broken source, as backup() takes only the target.
    liveConfig(source);
    const auto target = folder_.path() / "copy.db";
    std::string said;
    EXPECT_EQ(backup(target, said), 1) << said;
    EXPECT_NE(said.find(c.reason), std::string::npos) << said;
    EXPECT_TRUE(filesStartingWith(folder_.path(), "copy.db").empty()) << said;
  }
}

TEST_F(BackupTest, APostgresqlEntryGetsThePgDumpLineWithoutThePassword) {
  const std::string kPassword = "s3cret-never-printed";
  ASSERT_EQ(::setenv("LUMEDRA_BACKUP_TEST_PASSWORD", kPassword.c_str(), 1), 0);
  struct Case {
    const char* connection;
    const char* printed;  // the connection string pg_dump gets
  };
  // A plain keyword string comes back unchanged. A URL is turned into keywords, and its sslmode is
  // not in the printed string. In the last case the password is dropped, the host moves to the
  // front and the name keeps its quotes because of the space.
  const std::vector<Case> cases = {
      {"host=db.example port=5432 dbname=lumedra user=lumedra",
       R"("host=db.example port=5432 dbname=lumedra user=lumedra")"},
      {"postgresql://points@db.example:6543/lumedra?sslmode=require",
       R"("host=db.example port=6543 dbname=lumedra user=points")"},
      {"dbname='lumedra points' host=db.example password=inline-secret",
       R"("host=db.example dbname='lumedra points'")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.connection);
    // Two databases are listed, so the command needs --db-host; the last check of this test relies
    // on the same file.
    writeConfig(folder_.path() / "config.json", port_,
                {{"localhost,1433", {{"sqlite", live().string()}}},
                 {"dbserver,5432",
                  {{"postgresql", c.connection},
                   {"password_env", "LUMEDRA_BACKUP_TEST_PASSWORD"}}}});
    std::string said;
    // The status is 2 although a usable line is printed, because no copy was made.
    EXPECT_EQ(command({"backup", "out.dump", "--config", (folder_.path() / "config.json").string(),
                       "--db-host", "dbserver,5432"},
                      said),
              2);
    EXPECT_NE(said.find(R"(pg_dump --format=custom --file="out.dump" )" + std::string(c.printed)),
              std::string::npos)
        << said;
    // Both sources of a password are checked: the environment variable and the connection string
    // itself.
    EXPECT_EQ(said.find(kPassword), std::string::npos) << said;
    EXPECT_EQ(said.find("inline-secret"), std::string::npos) << said;
  }
  ::unsetenv("LUMEDRA_BACKUP_TEST_PASSWORD");
  // The target was given as a relative name, so it would have appeared in the working directory
  // and not in the scratch folder.
  EXPECT_FALSE(std::filesystem::exists("out.dump"));

  std::string said;
  EXPECT_EQ(command({"backup", "out.dump", "--config", (folder_.path() / "config.json").string()},
                    said),
            2)
      << "several databases and none named";
  EXPECT_NE(said.find("name one with --db-host"), std::string::npos) << said;
}

TEST_F(BackupTest, ABadCommandLineIsRefusedWithStatus2AndWritesNothing) {
  // The configuration is valid but live.db is never created. A command line that was wrongly
  // accepted would thus fail on the missing database with 1, not with the expected 2.
  const std::string config = liveConfig(live()).string();
  const auto target = (folder_.path() / "copy.db").string();
  struct Case {
    Arguments arguments;
    const char* said;
  };
  // Each case has one mistake: no target, an unknown flag, a database that is not configured, and
  // no configuration.
  const std::vector<Case> cases = {
      {{"backup", "--config", config}, "backup needs the file to write"},
      {{"backup", target, "--config", config, "--demo"}, "unexpected argument: --demo"},
      {{"backup", target, "--config", config, "--db-host", "elsewhere,1433"},
       "no database \"elsewhere,1433\""},
      {{"backup", target}, "--config FILE.json is required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    std::string said;
    EXPECT_EQ(command(c.arguments, said), 2) << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_TRUE(filesStartingWith(folder_.path(), "copy.db").empty());
  }
}

}  // namespace
