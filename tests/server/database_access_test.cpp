// What the executable's commands may do to a database, on the real files and
// a real PostgreSQL: a database it refuses (of a newer release, or one it
// could not write) keeps every byte, its -wal too; --check and goal-changes
// only read, and make no database; a database that cannot be written stops
// the start and --check with one line, and fails the health check of a
// running service.

#include "service_process_test.h"
#include "test_databases.h"

#include <core/config.h>
#include <db/demo_data.h>
#include <db/store.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <soci/soci.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using lumedra::service::Backend;
using lumedra::service::DatabaseConfig;
using lumedra::service::Store;
using nlohmann::json;
using testing_support::CommandResult;
using testing_support::fileText;
using testing_support::freePort;
using testing_support::getAdmin;
using testing_support::kUnprivileged;
using testing_support::occurrences;
using testing_support::ProcessUser;
using testing_support::runCommand;
using testing_support::ServiceProcess;
using namespace std::chrono_literals;

// Tests work on a copy, never on this file itself, as both the preparation and the commands could
// change it.
const std::filesystem::path kRelease102 =
    std::filesystem::path(LUMEDRA_TEST_FIXTURES_DIR) / "release-1.0.2.db";
// The whole output of goal-changes for a database with no recorded change: the CSV header with its
// CR LF line end.
const std::string kRecordHeader =
    "time,branch,base_before,optima_before,ideal_before,base,optima,ideal,client,certificate,"
    "port\r\n";

// The names of the database's files: the file and what SQLite keeps beside it.
std::vector<std::string> filesOf(const std::filesystem::path& database) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(database.parent_path())) {
    const std::string name = entry.path().filename().string();
    // The prefix match takes in service.db together with service.db-wal and service.db-shm; the
    // other files in the folder, such as command.out, do not match.
    if (name.starts_with(database.filename().string())) names.push_back(name);
  }
  // Directory order is unspecified, and callers compare two of these lists with ==.
  std::sort(names.begin(), names.end());
  return names;
}

// A -wal left behind by the previous case would be taken for part of the next database made under
// the same name, so all the files go together.
void removeFilesOf(const std::filesystem::path& database) {
  for (const std::string& name : filesOf(database)) {
    std::filesystem::remove(database.parent_path() / name);
  }
}

// What no command may change: the file and its -wal, byte for byte. (A
// reader of a WAL file makes an empty -wal where there is none, and a -shm,
// the -wal's index, as every SQLite reader does.)
struct DatabaseBytes {
  std::string file;
  std::string wal;

  // Reads the files directly and not through SQLite, which may itself checkpoint the -wal into the
  // file when its last connection closes.
  explicit DatabaseBytes(const std::filesystem::path& database)
      : file(fileText(database)), wal(fileText(database.string() + "-wal")) {}
};

void expectUnchanged(const std::filesystem::path& database, const DatabaseBytes& before) {
  const DatabaseBytes after(database);
  // Compares inside EXPECT_TRUE, as EXPECT_EQ would print both binary files on a failure; the
  // sizes are enough.
  EXPECT_TRUE(after.file == before.file)
      << database << ": " << before.file.size() << " bytes before, " << after.file.size()
      << " after, not the same";
  EXPECT_TRUE(after.wal == before.wal)
      << database << "-wal: " << before.wal.size() << " bytes before, " << after.wal.size()
      << " after, not the same";
}

// The tables of the PostgreSQL schema with their rows counted, and the
// version it records.
std::string contentOf(const DatabaseConfig& config) {
  soci::session sql("postgresql", lumedra::service::connectionString(config));
  // SOCI fills at most as many rows as the vector has elements and then shrinks it to the number
  // read, so this lists up to 64 tables.
  std::vector<std::string> tables(64);
  sql << "SELECT tablename FROM pg_catalog.pg_tables WHERE schemaname = current_schema() "
         "ORDER BY tablename",
      soci::into(tables);
  std::string content;
  for (const std::string& table : tables) {
    int rows = 0;
    sql << "SELECT COUNT(*) FROM " + table, soci::into(rows);
    // An empty schema gives an empty string. A current one gives a line for each table in name
    // order, with "version 3" after the line of lumedra_schema, so two texts can be compared with
    // ==.
    content += table + ": " + std::to_string(rows) + " rows\n";
    if (table != "lumedra_schema") continue;
    int version = 0;
    sql << "SELECT version FROM lumedra_schema", soci::into(version);
    content += "version " + std::to_string(version) + "\n";
  }
  return content;
}

// What one command is expected to do.
struct Expected {
  const char* command;  // "start", "--check" or "goal-changes"
  // 0 for a command that did its work, 2 for one that refused; expect() wants a refusal to be a
  // single line.
  int status;
  // Searched for anywhere in the printed text, so it need not be the whole line.
  std::string said;  // a part of its output
};

class DatabaseAccessTest : public ServiceProcessTest {
protected:
  // Writes the configuration with `database` as "localhost,1433".
  void configure(const json& database, const json& settings = json::object()) {
    // Each call picks a new port and keeps it in port_, for the tests that wait until the service
    // answers there.
    port_ = freePort();
    json config = testing_support::serviceConfig(port_);
    config["databases"]["localhost,1433"] = database;
    // Replaces whole top-level members, which is how configureReadable() puts its own certificate
    // paths in place of the default ones. A "databases" member in settings would drop the entry
    // set just above.
    config.update(settings);
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before a command reads it.
    std::ofstream(configFile()) << config.dump();
  }

  // Runs the command to its end and checks its status and output.
  void expect(const Expected& expected, std::optional<ProcessUser> user = std::nullopt) {
    std::vector<std::string> arguments = {"--config", configFile().string()};
    // "start" is not a word on the command line: the executable starts the service when it is
    // given the configuration alone.
    if (std::string(expected.command) != "start") {
      arguments.insert(arguments.begin(), expected.command);
    }
    const CommandResult result = runCommand(arguments, folder_.path() / "command.out", user);
    EXPECT_EQ(result.status, expected.status) << expected.command << ": " << result.printed;
    EXPECT_NE(result.printed.find(expected.said), std::string::npos)
        << expected.command << ": " << result.printed;
    // Counts line ends, so a refusal that prints a second line, or none at all, fails.
    if (expected.status == 2) {
      EXPECT_EQ(occurrences(result.printed, "\n"), 1u) << "one line: " << result.printed;
    }
  }

  // The body of the admin port's /healthz once it answers `status`; a result
  // is kept for a second.
  std::string healthBecomes(int adminPort, unsigned status) {
    // 100 tries with 50 ms between them give at least 5 seconds, well beyond the one second a
    // result is kept, so an outdated answer has time to be replaced.
    for (int attempt = 0; attempt < 100; ++attempt) {
      const auto reply = getAdmin(adminPort, "/healthz");
      if (reply.status == status) return reply.body;
      std::this_thread::sleep_for(50ms);
    }
    ADD_FAILURE() << "/healthz never answered " << status << ": " << fileText(log());
    // Valid JSON on purpose: expectFailingFor() can parse it and then reports that "databases" is
    // missing, instead of ending in a parse exception.
    return "{}";
  }

  // Whether the only database failing the health check fails it for `cause`.
  static void expectFailingFor(const std::string& body, const std::string& cause) {
    const json failing = json::parse(body);
    // A failed ASSERT leaves only this helper, not the test that called it, but it keeps the lines
    // below from reading members that are not there.
    ASSERT_TRUE(failing.contains("databases")) << body;
    ASSERT_EQ(failing["databases"].size(), 1u) << body;
    EXPECT_EQ(failing["databases"][0]["db_host"], "localhost,1433");
    EXPECT_NE(failing["databases"][0]["cause"].get<std::string>().find(cause), std::string::npos)
        << body;
  }

  std::filesystem::path database() const { return folder_.path() / "service.db"; }

  int port_ = 0;
};

using MakeFile = std::function<void(const std::filesystem::path&)>;

// The version is written to the database file itself, and the session is closed on return, so the
// command under test finds no other connection open.
void makeNewerRollbackJournal(const std::filesystem::path& file) {
  soci::session sql("sqlite3", "db=" + file.string());
  sql << "CREATE TABLE later (x INTEGER)";
  sql << "PRAGMA user_version = 4";
}

// The version is in the -wal only: the file alone still says 0.
void makeNewerInTheWal(const std::filesystem::path& file) {
  {
    soci::session sql("sqlite3", "db=" + file.string());
    // WAL mode is stored in the file and outlasts this session. When the block closes this only
    // connection, SQLite moves the table into the file and removes the -wal, so what is written
    // next is all that the new -wal holds.
    sql << "PRAGMA journal_mode = WAL";
    sql << "CREATE TABLE later (x INTEGER)";
  }
  testing_support::writeIntoWalOnly(file,
                                    {"INSERT INTO later VALUES (1)", "PRAGMA user_version = 4"});
}

// The WAL case shows that the version has to be read through SQLite: the file by itself would look
// like an older database and be taken for one to upgrade.
TEST_F(DatabaseAccessTest, ASqliteDatabaseOfANewerReleaseIsRefusedAndKeepsEveryByte) {
  struct Case {
    const char* name;
    MakeFile make;
  };
  const std::vector<Case> cases = {
      {"rollback journal", makeNewerRollbackJournal},
      {"version in the WAL, not checkpointed", makeNewerInTheWal},
  };
  const std::string refusal = "schema version 4, newer than this release's 3";
  for (const Case& c : cases) {
    // Each command gets a freshly made database, so a change made by one cannot hide a change made
    // by the next.
    for (const char* command : {"start", "--check", "goal-changes"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + command);
      removeFilesOf(database());
      c.make(database());
      configure({{"sqlite", database().string()}});
      // Taken after the last preparation and directly before the command, so that any difference
      // is the command's doing.
      const DatabaseBytes before(database());
      expect({command, 2, refusal});
      expectUnchanged(database(), before);
    }
  }
}

TEST_F(DatabaseAccessTest, CheckAndGoalChangesReadAReleaseDatabaseWithoutWritingIt) {
  struct Case {
    const char* name;
    MakeFile make;
  };
  // The same release data in three states on disk. The last has a change that only the -wal holds:
  // a reader that checkpoints it would alter both files, though no data would be lost.
  const std::vector<Case> cases = {
      {"as release 1.0.2 left it", [](const std::filesystem::path&) {}},
      {"rollback journal",
       [](const std::filesystem::path& file) {
         soci::session sql("sqlite3", "db=" + file.string());
         sql << "PRAGMA journal_mode = DELETE";
       }},
      {"its last change in the WAL, not checkpointed",
       [](const std::filesystem::path& file) {
         testing_support::writeIntoWalOnly(
             file, {"UPDATE sucursales SET nombre = nombre || ' (2)' WHERE codigo = '12'"});
       }},
  };
  // --check only announces the step from 1 to 3 that a start would take; the byte comparison below
  // shows that it does not take it. goal-changes has to cope with schema 1 as it stands and finds
  // no changes to list.
  const std::vector<Expected> commands = {
      {"--check", 0, "database \"localhost,1433\": schema 1 → 3 at start"},
      {"goal-changes", 0, kRecordHeader},
  };
  for (const Case& c : cases) {
    for (const Expected& command : commands) {
      SCOPED_TRACE(std::string(c.name) + ", " + command.command);
      removeFilesOf(database());
      std::filesystem::copy_file(kRelease102, database());
      c.make(database());
      configure({{"sqlite", database().string()}});
      const DatabaseBytes before(database());
      expect(command);
      expectUnchanged(database(), before);
    }
  }
}

TEST_F(DatabaseAccessTest, AMissingFileIsMadeByNeitherCheckNorGoalChanges) {
  configure({{"sqlite", database().string()}});
  // A missing file is fine for --check, which reports schema 0 since a start would make the
  // database, but an error for goal-changes, which has nothing to read.
  const std::vector<Expected> commands = {
      {"--check", 0, "database \"localhost,1433\": schema 0 → 3 at start"},
      {"goal-changes", 2,
       "database \"localhost,1433\": there is no file " + database().string() + " to read"},
  };
  for (const Expected& command : commands) {
    SCOPED_TRACE(command.command);
    expect(command);
    // SQLite by default creates the file it is asked to open, so looking at a database in the
    // ordinary way would leave one here.
    EXPECT_TRUE(filesOf(database()).empty());
  }
}

TEST_F(DatabaseAccessTest, APostgresqlDatabaseIsLookedAtWithoutWritingAndRefusedUnchanged) {
  struct Case {
    const char* name;
    // Turns a database made by this release into the one the case needs, as there is no stored
    // PostgreSQL copy of an old release.
    std::function<void(soci::session&)> make;  // on a current schema; nullptr: empty
    // "start" is listed only where it must be refused. On the other two it would upgrade the
    // schema and keep running, while expect() waits for the command to end.
    std::vector<Expected> commands;
  };
  const std::string newer = "schema version 4, newer than this release's 3";
  const std::vector<Case> cases = {
      {"empty",
       nullptr,
       {{"--check", 0, "schema 0 → 3 at start"}, {"goal-changes", 0, kRecordHeader}}},
      {"version 1, as release 1.0.2 left it",
       [](soci::session& sql) {
         // Without lumedra_schema no version is recorded. The tables that remain are what makes
         // this schema 1, where a database with no tables counts as schema 0.
         sql << "DROP TABLE historial";
         sql << "DROP TABLE goal_changes";
         sql << "DROP TABLE lumedra_schema";
       },
       {{"--check", 0, "schema 1 → 3 at start"}, {"goal-changes", 0, kRecordHeader}}},
      {"of a newer release",
       [](soci::session& sql) { sql << "UPDATE lumedra_schema SET version = 4"; },
       {{"start", 2, newer}, {"--check", 2, newer}, {"goal-changes", 2, newer}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Defines config, or skips the test where there is no PostgreSQL. It stands inside the loop so
    // that each case begins with an empty database.
    LUMEDRA_EMPTY_DATABASE_OR_SKIP(config, Backend::Postgresql, folder_, "database_access");
    if (c.make) {
      { Store made(*config, {}, {}, lumedra::service::demoDataset()); }
      soci::session sql("postgresql", lumedra::service::connectionString(*config));
      c.make(sql);
    }
    configure({{"postgresql", config->target}});
    // Taken once for all the commands of the case: as none may change anything, each must still
    // find this same content.
    const std::string before = contentOf(*config);
    for (const Expected& command : c.commands) {
      SCOPED_TRACE(command.command);
      expect(command);
      EXPECT_EQ(contentOf(*config), before);
    }
  }
}

// default_transaction_read_only for the service's sessions, as a server
// set to refuse writes gives them.
TEST_F(DatabaseAccessTest, APostgresqlDatabaseThatTakesNoWritesStopsTheStartAndCheck) {
  LUMEDRA_EMPTY_DATABASE_OR_SKIP(config, Backend::Postgresql, folder_, "database_read_only");
  { Store made(*config, {}, {}, lumedra::service::demoDataset()); }
  // The setting goes into the connection string, so only the service's sessions refuse writes; the
  // Store above was made with the plain string and could fill the database.
  std::string readOnly = config->target;
  ASSERT_EQ(readOnly.back(), '\'') << "the test database's options close its connection string";
  // Inserts before the last character, the closing quote, so that the setting joins the options
  // already inside the quotes; appended after the quote it would not be part of them.
  readOnly.insert(readOnly.size() - 1, " -cdefault_transaction_read_only=on");
  configure({{"postgresql", readOnly}});
  const std::string refusal =
      "database \"localhost,1433\" cannot be written: default_transaction_read_only is on";
  expect({"start", 2, refusal});
  expect({"--check", 2, refusal});
  // Reading is still allowed, so goal-changes succeeds on the database that the other two refuse.
  expect({"goal-changes", 0, kRecordHeader});
}

// default_transaction_read_only for every session of the test database
// that begins while it lives, as on a server set to refuse writes; the
// sessions open until then end, so that their clients connect again.
class ReadOnlySessions {
public:
  // ALTER DATABASE ... SET reaches only sessions that begin afterwards, so the ones already open
  // are ended to make their clients come back under the new default.
  explicit ReadOnlySessions(const DatabaseConfig& config)
      : admin_("postgresql", lumedra::service::connectionString(config)) {
    // ALTER DATABASE takes a name and not an expression or a bound value, so the name is read
    // first and joined into the statement.
    admin_ << "SELECT current_database()", soci::into(name_);
    admin_ << "ALTER DATABASE " + name_ + " SET default_transaction_read_only = on";
    endOtherSessions();
  }
  // admin_ was connected before the default changed and can still write, which this ALTER needs.
  // The sessions begun meanwhile would stay read-only after the RESET, so they are ended as well.
  ~ReadOnlySessions() {
    admin_ << "ALTER DATABASE " + name_ + " RESET default_transaction_read_only";
    endOtherSessions();
  }
  // A copy would lift the setting when it was destroyed, while the first object still counted on
  // it.
  ReadOnlySessions(const ReadOnlySessions&) = delete;
  ReadOnlySessions& operator=(const ReadOnlySessions&) = delete;

private:
  void endOtherSessions() {
    // pg_backend_pid() spares this session, which is needed again in the destructor. COUNT folds
    // the results into one row, however many sessions there were.
    admin_ << "SELECT COUNT(pg_terminate_backend(pid)) FROM pg_stat_activity "
              "WHERE datname = current_database() AND pid <> pg_backend_pid()";
  }

  soci::session admin_;
  std::string name_;
};

TEST_F(DatabaseAccessTest, APostgresqlDatabaseThatStopsTakingWritesFailsTheHealthCheck) {
  LUMEDRA_EMPTY_DATABASE_OR_SKIP(config, Backend::Postgresql, folder_, "database_health");
  const int adminPort = freePort();
  configure({{"postgresql", config->target}}, {{"admin_port", adminPort}});
  ServiceProcess service(configFile(), log());
  ASSERT_TRUE(service.waitUntilServing(port_)) << fileText(log());
  // Shows a healthy service first, so that the 503 below must come from the change and not from
  // the setup.
  EXPECT_EQ(getAdmin(adminPort, "/healthz").status, 200u);
  {
    // Writes are refused for as long as this block lasts; leaving it restores them through the
    // destructor.
    const ReadOnlySessions readOnly(*config);
    expectFailingFor(healthBecomes(adminPort, 503),
                     "cannot be written: default_transaction_read_only is on");
  }
  // The same process must recover by itself, with new connections and no restart.
  healthBecomes(adminPort, 200);
}

// The service runs as an unprivileged user, to whom the permissions apply
// (root writes any file).
class UnwritableFileTest : public DatabaseAccessTest {
protected:
  void SetUp() override {
    // Changing owners and running a process as another user both take root. A skip in SetUp() also
    // keeps the test's body from running.
    if (::geteuid() != 0) GTEST_SKIP() << "runs the service as nobody, which takes root";
    DatabaseConfig file;
    file.target = database().string();
    { Store made(file, {}, {}, lumedra::service::demoDataset()); }
    // Lets the unprivileged user enter the folder and read in it. Without this every command would
    // fail for want of access, and not for the reason under test.
    ASSERT_EQ(::chmod(folder_.path().c_str(), 0755), 0);
  }

  // The configuration with the service's certificate and key copied beside
  // it: the checkout's may lie where that user cannot read them.
  void configureReadable(const json& settings = json::object()) {
    json readable = settings;
    for (const char* member : {"certificate", "private_key"}) {
      // Port 0 is never used; the call is made only for the paths in the default configuration.
      const std::filesystem::path original = testing_support::serviceConfig(0)[member];
      const std::filesystem::path copy = folder_.path() / original.filename();
      // Overwriting is needed because the first test calls this once for each case in the same
      // folder, and the second call finds the copies of the first.
      std::filesystem::copy_file(original, copy,
                                 std::filesystem::copy_options::overwrite_existing);
      std::filesystem::permissions(copy, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::group_read |
                                             std::filesystem::perms::others_read);
      // Goes through configure() as an ordinary setting and there replaces the default path.
      readable[member] = copy.string();
    }
    configure({{"sqlite", database().string()}}, readable);
  }

  // Gives the path to the user the service runs as. Both calls are checked, since a denial that
  // rests on a wrong owner or mode would prove nothing.
  static void own(const std::filesystem::path& path, mode_t mode) {
    ASSERT_EQ(::chown(path.c_str(), kUnprivileged.uid, kUnprivileged.gid), 0);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  }
};

TEST_F(UnwritableFileTest, StopsTheStartAndCheckWithOneLineAndKeepsEveryByte) {
  struct Case {
    const char* name;
    // Each case sets both file and folder, and so undoes the one before it. The first gives the
    // folder to the service's user and leaves the file read-only; the second gives the file to
    // that user and the folder back to root.
    std::function<void()> deny;
    // The end of the refusal, naming the path at fault. The folder counts too, since SQLite has to
    // create its journal or -wal beside the database.
    std::string why;
  };
  const std::vector<Case> cases = {
      {"the file", [this] { own(folder_.path(), 0755); ::chmod(database().c_str(), 0444); },
       database().string() + ": Permission denied"},
      {"its folder", [this] { own(database(), 0644); ::chown(folder_.path().c_str(), 0, 0); },
       "its folder " + folder_.path().string() + ": Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.deny();
    configureReadable();
    const DatabaseBytes before(database());
    // Compared by name after both commands, so that a journal, -wal or trial file left behind by a
    // refused command is noticed.
    const auto files = filesOf(database());
    const std::string refusal = "database \"localhost,1433\" cannot be written: " + c.why;
    expect({"start", 2, refusal}, kUnprivileged);
    expect({"--check", 2, refusal}, kUnprivileged);
    expectUnchanged(database(), before);
    EXPECT_EQ(filesOf(database()), files);
  }
}

TEST_F(UnwritableFileTest, AFileThatStopsTakingWritesFailsTheHealthCheckNamingWhy) {
  // Both have to belong to the service's user for a healthy start: the file to be written, the
  // folder for what SQLite puts beside it.
  own(folder_.path(), 0755);
  own(database(), 0644);
  const int adminPort = freePort();
  configureReadable({{"admin_port", adminPort}});
  ServiceProcess service({"--config", configFile().string()}, log(), kUnprivileged);
  ASSERT_TRUE(service.waitUntilServing(port_)) << fileText(log());
  EXPECT_EQ(getAdmin(adminPort, "/healthz").status, 200u);

  // The system checks permissions when a file is opened, so handles the service already holds can
  // still write. The health check is expected to notice the new mode all the same.
  ASSERT_EQ(::chmod(database().c_str(), 0444), 0);
  expectFailingFor(healthBecomes(adminPort, 503),
                   "cannot be written: " + database().string() + ": Permission denied");
  ASSERT_EQ(::chmod(database().c_str(), 0644), 0);
  healthBecomes(adminPort, 200);
  // The polling above may meet the failure many times, yet the log must name it once, when it
  // begins, and not again on each request or on recovery.
  EXPECT_EQ(occurrences(fileText(log()), "failed the health check"), 1u) << fileText(log());
}

}  // namespace
