// Who may save goals, and the record of every change, against the real
// service process over real TLS: saves from outside the listed networks are
// refused at no cost to the database, counted and logged without flooding;
// goal-changes prints the record, from a time given in any ISO 8601 form to
// the millisecond, and refuses a time that is none; the schema step a start takes is reported
// by --check and a database of a newer release stops the start.

#include "service_process_test.h"
#include "tls_connection.h"

#include <db/store.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <soci/soci.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using testing_support::fileText;
using testing_support::freePort;
using testing_support::occurrences;
using testing_support::runCommand;
using testing_support::getAdmin;
using testing_support::ServiceProcess;
using testing_support::TlsClient;
using testing_support::TlsConnection;
using namespace std::chrono_literals;
using Arguments = std::vector<std::string>;

// Its goals, 100, 200 and 300, differ from the 150, 300 and 450 that the first test expects as the
// earlier values, so the record shows which came before and which after.
const std::string kSave =
    R"({"db_host":"localhost,1433","action":"guardaMetas","sucursal":12,"base":100,"optima":200,"ideal":300})";
const std::string kGoals = R"({"db_host":"localhost,1433","action":"consultaMetas","sucursal":12})";

class GoalSavesTest : public ServiceProcessTest {
protected:
  // The tests' configuration on a new port.
  json configWith(const json& settings = json::object()) {
    // Each call takes another port, so port_ matches only the configuration made last.
    port_ = freePort();
    json config = testing_support::serviceConfig(port_);
    // update() replaces whole top-level keys: a saves_from given here takes the place of the
    // default list and is not merged with it.
    config.update(settings);
    return config;
  }

  // For the one-off commands, which need a configuration but no running service. The temporary
  // stream closes at the end of the statement, so the file is complete before a command reads it.
  void writeConfig() { std::ofstream(configFile()) << configWith().dump(); }
  void start(const json& settings = json::object()) {
    // Within one call the order in which arguments are evaluated is unspecified, so port_ could be
    // read while still 0.
    const json config = configWith(settings);  // before port_ is read
    startService(config, port_);
  }

  // Runs a one-off command; its exit status, its output in `output`.
  int command(const Arguments& arguments, std::string& output) {
    const auto result = runCommand(arguments, folder_.path() / "command.out");
    output = result.printed;
    return result.status;
  }

  int postFrom(const std::string& source, const std::string& body) {
    TlsClient client;
    client.setSourceAddress(source);
    return TlsConnection(client, port_).post(body);
  }

  std::filesystem::path database() const { return folder_.path() / "service.db"; }

  int port_ = 0;
};

TEST_F(GoalSavesTest, SavesFromOutsideTheListedNetworksAreRefusedRecordedAndCounted) {
  constexpr int kRefused = 20;
  const int adminPort = freePort();
  start({{"saves_from", {"127.0.0.1"}}, {"admin_port", adminPort}});
  {
    // A writer holds the database: a refusal must not wait for it.
    soci::session writer("sqlite3", "db=" + database().string());
    // The exclusive transaction makes any other writer wait, so a refusal that touched the
    // database to record itself would be held up here.
    writer << "BEGIN EXCLUSIVE";
    for (int i = 0; i < kRefused; ++i) EXPECT_EQ(postFrom("127.0.0.2", kSave), 403);
    // The lock must go before the accepted save below, which has to write.
    writer << "ROLLBACK";
  }
  EXPECT_EQ(postFrom("127.0.0.2", kGoals), 200) << "reading stays open";
  EXPECT_EQ(postFrom("127.0.0.1", kSave), 200);

  const std::string logText = fileText(log());
  // The same 20 refusals give 20 access lines, one "save refused" line and a metric of 20: only
  // the explanatory line is limited.
  EXPECT_EQ(occurrences(logText, "127.0.0.2 guardaMetas 403"), static_cast<std::size_t>(kRefused))
      << "every request keeps its access line";
  EXPECT_EQ(occurrences(logText, "save refused for 127.0.0.2: network"), 1u) << logText;
  EXPECT_NE(getAdmin(adminPort, "/metrics").body.find(
                "lumedra_refused_saves_total{reason=\"network\"} " + std::to_string(kRefused)),
            std::string::npos);

  std::string record;
  ASSERT_EQ(command({"goal-changes", "--config", configFile().string()}, record), 0) << record;
  const std::string header =
      "time,branch,base_before,optima_before,ideal_before,base,optima,ideal,client,certificate,"
      "port\r\n";
  ASSERT_EQ(record.substr(0, header.size()), header) << record;
  // The header and one row: the accepted save is recorded, the 20 refused ones are not.
  EXPECT_EQ(std::count(record.begin(), record.end(), '\n'), 2) << record;
  // Branch 12, the goals before, the goals after, the client, an empty certificate field (hence
  // the two commas) and the port. The time in front varies, so it is left out.
  EXPECT_NE(record.find(",12,150,300,450,100,200,300,127.0.0.1,," + std::to_string(port_)),
            std::string::npos)
      << record;
}

// How many rows `goal-changes --since` prints for a time, around a row at
// 06:23:20.364 and one at the end of the day before.
struct SinceCase {
  const char* since;
  // Rows of data only; the header is counted apart.
  int rows;
};

TEST_F(GoalSavesTest, GoalChangesSinceComparesTimesToTheMillisecond) {
  writeConfig();
  {
    lumedra::service::DatabaseConfig config;
    config.target = database().string();
    // Constructing the Store creates the tables the inserts below need, as no service has run on
    // this file. It is gone before the second session opens.
    lumedra::service::Store schema(config);
  }
  {
    soci::session sql("sqlite3", "db=" + database().string());
    for (const std::string at : {"2026-12-17T23:59:59.999Z", "2026-12-18T06:23:20.364Z"}) {
      sql << "INSERT INTO goal_changes (changed_at, sucursal, base_before, optima_before, "
             "ideal_before, base, optima, ideal, client, certificate, port) "
             "VALUES (:at, '12', 1, 2, 3, 4, 5, 6, '127.0.0.1', '', 8443)",
          soci::use(at);
    }
  }
  // A row counts when its time is at or after the one given. 08:23:20.364+02:00 is 06:23:20.364
  // UTC, equal to the later row, so 1; a millisecond more gives 0. 06:23:20.3641 gives 0 too:
  // cutting it to .364 would wrongly match. A time without a zone is expected to count as one with
  // Z, and a bare date as its midnight, so 2026-12-17 takes in both rows.
  const std::vector<SinceCase> cases = {
      {"2026-12-18T06:23:20.364Z", 1},      {"2026-12-18T06:23:20.365Z", 0},
      {"2026-12-18T06:23:20.3641Z", 0},     {"2026-12-18T06:23:20.36Z", 1},
      {"2026-12-18T06:23:20Z", 1},          {"2026-12-18T06:23:20", 1},
      {"2026-12-18T06:23:21", 0},           {"2026-12-18T06:23Z", 1},
      {"2026-12-18T06:23", 1},              {"2026-12-18Z", 1},
      {"2026-12-18", 1},                    {"2026-12-17", 2},
      {"2026-12-17T23:59:59.999Z", 2},      {"2026-12-18T08:23:20.364+02:00", 1},
      {"2026-12-18T08:23:20.365+02:00", 0}, {"2026-12-18T00:23:20-0600", 1},
      {"2026-12-18T00:23:21-0600", 0},      {"2026-12-18T01:00+0100", 1},
  };
  for (const SinceCase& given : cases) {
    std::string record;
    ASSERT_EQ(command({"goal-changes", "--config", configFile().string(), "--since", given.since},
                      record),
              0)
        << given.since << ": " << record;
    // The header is printed even when no row matches.
    EXPECT_EQ(std::count(record.begin(), record.end(), '\n'), 1 + given.rows)
        << given.since << ": " << record;
  }
  // Well-formed text is not enough: 2026 is no leap year, so 29 February is refused, as are hour
  // 24, minute 60 and an offset of 25 hours.
  for (const std::string bad : {"2026-99-99", "2026-02-29", "2026-12-18T24:00", "2026-12-18T06:60",
                                "2026-12-18T06:23:20+25:00", "2026-12-18T", "yesterday", ""}) {
    std::string said;
    EXPECT_EQ(command({"goal-changes", "--config", configFile().string(), "--since", bad}, said), 2)
        << bad << ": " << said;
    EXPECT_NE(said.find("--since takes a time such as 2026-12-01T08:30:00Z, not \"" + bad + "\""),
              std::string::npos)
        << said;
  }
}

TEST_F(GoalSavesTest, WithNoNetworkListedNoAddressMaySave) {
  // An empty list means nobody, not everybody: even loopback is refused, while reading still
  // works.
  start({{"saves_from", json::array()}});
  EXPECT_EQ(postFrom("127.0.0.1", kSave), 403);
  EXPECT_EQ(postFrom("127.0.0.1", kGoals), 200);
}

TEST_F(GoalSavesTest, CheckReportsTheSchemaStepAndTheStartTakesIt) {
  // Works on a copy in the scratch folder, so the later start upgrades that and not the fixture.
  std::filesystem::copy_file(std::filesystem::path(LUMEDRA_TEST_FIXTURES_DIR) / "release-1.0.2.db",
                             database());
  writeConfig();
  const std::string before = fileText(database());
  std::string said;
  ASSERT_EQ(command({"--check", "--config", configFile().string()}, said), 0) << said;
  // --check names the final version, 3; the log of the real start is searched below for its first
  // step, 1 → 2.
  EXPECT_NE(said.find("database \"localhost,1433\": schema 1 → 3 at start"), std::string::npos)
      << said;
  EXPECT_EQ(fileText(database()), before) << "--check changes nothing";

  start();
  EXPECT_NE(fileText(log()).find("database \"localhost,1433\": schema 1 → 2"), std::string::npos)
      << fileText(log());
}

TEST_F(GoalSavesTest, ADatabaseOfANewerReleaseStopsTheStartAndIsLeftAsItWas) {
  start();
  // The first start leaves a database of the current schema. The service must be gone before the
  // file is altered and its bytes are taken for comparison.
  service_.reset();
  {
    soci::session sql("sqlite3", "db=" + database().string());
    // user_version is an integer SQLite keeps in the file header for the application's use; the
    // refusal below shows the service reads its schema version from it.
    sql << "PRAGMA user_version = 99";
  }
  const std::string before = fileText(database());
  std::string said;
  EXPECT_EQ(command({"--config", configFile().string()}, said), 2) << said;
  // Exactly one line: the reason alone, with no other output around it.
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_NE(said.find("schema version 99, newer than this release's 3"), std::string::npos)
      << said;
  EXPECT_EQ(fileText(database()), before);
}

}  // namespace
