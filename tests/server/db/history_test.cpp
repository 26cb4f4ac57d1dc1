// The points history on the real stores, both backends: what an import
// writes (a row per changed operator, the back-fill's rows), what it drops
// (rows past history_days, at the import only), and the lookups' plans.

#include "scratch_folder.h"
#include "test_databases.h"

#include <core/utc_time.h>
#include <db/csv_import.h>
#include <db/history_query.h>
#include <db/store.h>

#include <gtest/gtest.h>
#include <soci/soci.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace lumedra::service;
using testing_support::nameOfBackend;

// The text must be one that parseTime accepts, since the result is dereferenced unchecked. Any
// fraction of a second is floored away.
Seconds at(const char* text) {
  return std::chrono::floor<std::chrono::seconds>(*parseTime(text));
}

std::string backendDriver(Backend backend) {
  return backend == Backend::Sqlite ? "sqlite3" : "postgresql";
}

// "operator moment reales" per row, by operator and moment.
std::vector<std::string> historyRows(const DatabaseConfig& config) {
  // A session of its own reads the table directly, so the tests see the stored rows and not what
  // Store makes of them.
  soci::session sql(backendDriver(config.backend), connectionString(config));
  std::string name;
  std::string moment;
  double reales = 0;
  // The three variables are bound by reference and overwritten by each fetch, so a row must be
  // copied out before the next one is read.
  soci::statement read =
      (sql.prepare << "SELECT nombre, momento, puntos_reales FROM historial "
                      "ORDER BY nombre, momento",
       soci::into(name), soci::into(moment), soci::into(reales));
  // Without an argument, execute() runs the query but fetches nothing; the first fetch() in the
  // loop gets the first row.
  read.execute();
  std::vector<std::string> rows;
  while (read.fetch()) {
    std::ostringstream row;
    // Default stream formatting drops trailing zeros: 10.0 prints as 10 and 12.5 as 12.5, which is
    // how the expected rows are written.
    row << name << " " << moment << " " << reales;
    rows.push_back(row.str());
  }
  return rows;
}

// The configured database loaded by an import of `csv` at `now`.
void importAt(DatabaseConfig config, const char* now, const std::string& csv) {
  // The config is taken by value, so the fixed clock set here stays out of the caller's copy and
  // each import can have its own moment.
  config.history.fixedNow = at(now);
  std::istringstream in(csv);
  Store(config).load(parseImport(in));
}

const char* const kTeam =
    "sucursal,12,Centro,150,300,450\n"
    "operador,12,Ana Ruiz,Local,1\n"
    "operador,12,Bruno Peña,Foráneo,1\n";

class HistoryStoreTest : public testing::TestWithParam<Backend> {
protected:
  ScratchFolder folder_;
};

TEST_P(HistoryStoreTest, AnImportPutsARowForEachOperatorWhosePointsChange) {
  LUMEDRA_EMPTY_DATABASE_OR_SKIP(config, GetParam(), folder_, "history_import");
  importAt(*config, "2026-12-01T10:00:00Z",
           std::string(kTeam) + "puntos,12,Ana Ruiz,10,5\npuntos,12,Bruno Peña,20,5\n");
  // The same file again changes nothing; then Ana's points, then Bruno's
  // points still expected alone.
  importAt(*config, "2026-12-01T11:00:00Z",
           std::string(kTeam) + "puntos,12,Ana Ruiz,10,5\npuntos,12,Bruno Peña,20,5\n");
  // No team rows this time: the operators stored by the first import are used. Ana goes from 10 to
  // 12.5 and gets a row at 12:00; Bruno's 20 and 5 are as stored, so he gets none.
  importAt(*config, "2026-12-01T12:00:00Z", "puntos,12,Ana Ruiz,12.5,5\npuntos,12,Bruno Peña,20,5\n");
  // Bruno's second number goes from 5 to 4 while his 20 stays. That alone earns a row, which is
  // why 20 appears twice for him below.
  importAt(*config, "2026-12-01T13:00:00Z", "puntos,12,Bruno Peña,20,4\n");
  EXPECT_EQ(historyRows(*config), (std::vector<std::string>{
                                      "Ana Ruiz 2026-12-01T10:00:00Z 10",
                                      "Ana Ruiz 2026-12-01T12:00:00Z 12.5",
                                      "Bruno Peña 2026-12-01T10:00:00Z 20",
                                      "Bruno Peña 2026-12-01T13:00:00Z 20",
                                  }));
}

TEST_P(HistoryStoreTest, ABackFillKeepsItsMomentsAndReplacesARowAtTheSameMoment) {
  LUMEDRA_EMPTY_DATABASE_OR_SKIP(config, GetParam(), folder_, "history_backfill");
  // There are no puntos rows here, so the back-fill is the sole source of history. 23:59:59 at
  // -06:00 is 05:59:59Z on the next day, the form in which Ana's row is stored.
  importAt(*config, "2026-12-01T10:00:00Z",
           std::string(kTeam) +
               "historial,12,Ana Ruiz,2026-11-30T23:59:59-06:00,98.5,1\n"
               "historial,12,Bruno Peña,2026-11-15,40,2\n");
  // The bare date in the first file means midnight UTC, the moment spelled out here, so 41 takes
  // the place of 40 instead of adding a second row.
  importAt(*config, "2026-12-01T11:00:00Z", "historial,12,Bruno Peña,2026-11-15T00:00:00Z,41,2\n");
  EXPECT_EQ(historyRows(*config), (std::vector<std::string>{
                                      "Ana Ruiz 2026-12-01T05:59:59Z 98.5",
                                      "Bruno Peña 2026-11-15T00:00:00Z 41",
                                  }));
}

TEST_P(HistoryStoreTest, ABackFillForAnOperatorThatDoesNotExistLoadsNothing) {
  LUMEDRA_EMPTY_DATABASE_OR_SKIP(config, GetParam(), folder_, "history_unknown");
  try {
    importAt(*config, "2026-12-01T10:00:00Z",
             std::string(kTeam) + "historial,12,Nadie,2026-11-15T00:00:00Z,41,2\n");
    FAIL() << "a history row of an unknown operator was loaded";
  } catch (const LoadError& error) {
    // rfind with position 0 tests the start of the message.
    EXPECT_EQ(std::string(error.what()).rfind("line 4: history", 0), 0u) << error.what();
  }
  // The branch and both operators came before the bad row and were valid, yet they must be gone as
  // well.
  EXPECT_TRUE(Store(*config).isEmpty());
}

// history_days counts back from the import's moment; a request, however late
// its clock, drops nothing.
TEST_P(HistoryStoreTest, RowsPastTheirDaysGoAtAnImportAndNeverInARequest) {
  LUMEDRA_EMPTY_DATABASE_OR_SKIP(config, GetParam(), folder_, "history_retention");
  DatabaseConfig tenDays = *config;
  tenDays.history.days = 10;
  // Ten days before this import is 2026-12-10T12:00:00Z. The row one second earlier is dropped,
  // while the row exactly at the limit stays.
  importAt(tenDays, "2026-12-20T12:00:00Z",
           std::string(kTeam) +
               "historial,12,Ana Ruiz,2026-12-10T11:59:59Z,1,0\n"
               "historial,12,Ana Ruiz,2026-12-10T12:00:00Z,2,0\n"
               "historial,12,Ana Ruiz,2026-12-19T12:00:00Z,3,0\n");
  const std::vector<std::string> kept = {"Ana Ruiz 2026-12-10T12:00:00Z 2",
                                         "Ana Ruiz 2026-12-19T12:00:00Z 3"};
  EXPECT_EQ(historyRows(*config), kept);

  DatabaseConfig late = tenDays;
  // Counted from this clock, ten days back is 2027-05-22, later than both kept rows; a request
  // that dropped old rows would empty the table.
  late.history.fixedNow = at("2027-06-01T00:00:00Z");
  Store asking(late);
  const auto read =
      asking.history("12", "Todos", {{at("2026-12-01T00:00:00Z"), at("2027-01-01T00:00:00Z")}});
  // Two entries, one per operator: Bruno is listed although he has no history.
  ASSERT_EQ(read.size(), 2u);
  // One range was asked for, so there is one value: 3, from Ana's later row in it.
  EXPECT_EQ(read[0].latest, (std::vector<std::optional<double>>{3.0}));
  EXPECT_EQ(historyRows(*config), kept);

  // The limit moves to 2026-12-15T12:00:00Z, so Ana's row of 10 December goes although this file
  // names Bruno alone.
  importAt(tenDays, "2026-12-25T12:00:00Z", "historial,12,Bruno Peña,2026-12-25T00:00:00Z,4,0\n");
  EXPECT_EQ(historyRows(*config), (std::vector<std::string>{"Ana Ruiz 2026-12-19T12:00:00Z 3",
                                                            "Bruno Peña 2026-12-25T00:00:00Z 4"}));
}

// The plans of both lookups: every table read through an index, never
// scanned. PostgreSQL would scan a table this small anyway; with sequential
// scans off it still does so where no index serves.
TEST_P(HistoryStoreTest, TheLookupsSearchTheIndexesAndScanNothing) {
  LUMEDRA_EMPTY_DATABASE_OR_SKIP(config, GetParam(), folder_, "history_plan");
  { Store made(*config); }
  // The Store made and closed just above has to come first: it leaves the tables and indexes that
  // the statements are explained against.
  soci::session sql(backendDriver(config->backend), connectionString(*config));
  for (const bool oneType : {false, true}) {
    SCOPED_TRACE(oneType ? "one type" : "every type");
    std::string statement = historyLookupSql(oneType);
    // The placeholders become literals so that the statement can be explained without binding
    // values. Replacing a name that does not occur leaves the text as it is.
    statement = std::regex_replace(statement, std::regex(":desde"), "'2026-11-01T00:00:00Z'");
    statement = std::regex_replace(statement, std::regex(":hasta"), "'2026-12-01T00:00:00Z'");
    statement = std::regex_replace(statement, std::regex(":sucursal"), "'12'");
    statement = std::regex_replace(statement, std::regex(":tipo"), "'Local'");
    std::string plan;
    std::string line;
    if (config->backend == Backend::Sqlite) {
      // SQLite's plan has four columns, bound by position. The first three are read just so that
      // the description lands in line.
      int id = 0, parent = 0, unused = 0;
      soci::statement explain = (sql.prepare << "EXPLAIN QUERY PLAN " + statement,
                                 soci::into(id), soci::into(parent), soci::into(unused),
                                 soci::into(line));
      explain.execute();
      while (explain.fetch()) plan += line + "\n";
      // SQLite says SCAN for a walk through a whole index too, so this refuses more than plain
      // table scans.
      EXPECT_EQ(plan.find("SCAN"), std::string::npos) << plan;
      // A temporary B-tree would mean that rows are sorted or grouped apart because no index gives
      // their order.
      EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
      EXPECT_NE(plan.find("SEARCH h USING"), std::string::npos) << plan;
    } else {
      // The setting belongs to this session, so the EXPLAIN must run on the same one. It makes
      // sequential scans very costly to the planner but does not forbid them.
      sql << "SET enable_seqscan = off";
      soci::statement explain = (sql.prepare << "EXPLAIN " + statement, soci::into(line));
      explain.execute();
      while (explain.fetch()) plan += line + "\n";
      EXPECT_EQ(plan.find("Seq Scan"), std::string::npos) << plan;
      // The name PostgreSQL gives by default to the primary key index of historial.
      EXPECT_NE(plan.find("historial_pkey"), std::string::npos) << plan;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, HistoryStoreTest,
                         testing::Values(Backend::Sqlite, Backend::Postgresql), nameOfBackend);

}  // namespace
