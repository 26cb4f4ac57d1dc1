// Schema versions on the real stores: a database of release 1.0.2 (no
// version yet) and an empty one are brought to the current version with their
// data kept; one of a newer release is refused and left as it was; instances
// starting on one PostgreSQL database at once take each step once.

#include "scratch_folder.h"
#include "service_process.h"
#include "test_databases.h"

#include <db/demo_data.h>
#include <db/schema.h>
#include <db/store.h>

#include <gtest/gtest.h>
#include <soci/soci.h>

#include <filesystem>
#include <future>
#include <memory>
#include <vector>

namespace {

using namespace lumedra::service;
using testing_support::fileText;
using testing_support::nameOfBackend;

// Opening a Store on an older file upgrades it in place, so the tests copy this fixture and the
// next into a scratch folder first; opened directly, a fixture would no longer be at its old
// version for the next run.
const std::filesystem::path kRelease102 =
    std::filesystem::path(LUMEDRA_TEST_FIXTURES_DIR) / "release-1.0.2.db";
const std::filesystem::path kSchema2 =
    std::filesystem::path(LUMEDRA_TEST_FIXTURES_DIR) / "schema-2.db";

// Leaves the backend at its default, which has to be SQLite: versionOf and driverOf choose the
// driver from that field.
DatabaseConfig sqliteAt(const std::filesystem::path& file) {
  DatabaseConfig config;
  config.target = file.string();
  return config;
}

// Reads the version through a plain session, because constructing a Store with the default use
// would take the missing steps first and an old version could never be seen.
int versionOf(const DatabaseConfig& config) {
  soci::session sql(config.backend == Backend::Sqlite ? "sqlite3" : "postgresql",
                    connectionString(config));
  return schemaVersion(sql, config.backend, "the database");
}

TEST(Schema, AReleaseDatabaseIsBroughtToTheCurrentVersionWithItsData) {
  ScratchFolder folder;
  const auto file = folder.path() / "lumedra.db";
  std::filesystem::copy_file(kRelease102, file);
  ASSERT_EQ(versionOf(sqliteAt(file)), 1) << "tables without a version are version 1";

  Store store(sqliteAt(file));
  // The version found is the one from before the steps, so it stays 1 although the database itself
  // now reads kSchemaVersion.
  EXPECT_EQ(store.schemaVersionFound(), 1);
  EXPECT_EQ(versionOf(sqliteAt(file)), kSchemaVersion);
  EXPECT_EQ(store.goals("12"), (Goals{111, 222, 333}));
  EXPECT_EQ(store.branches().size(), 3u);
  EXPECT_EQ(store.points("35", "Todos").size(), 24u);
  EXPECT_TRUE(store.goalChanges({}).empty());
  ASSERT_TRUE(store.saveGoals("12", {1, 2, 3}, {"127.0.0.1", "", 8443}));
  ASSERT_EQ(store.goalChanges({}).size(), 1u);
  // The recorded goals from before the save are the ones that came with the fixture, so the new
  // table works together with the data that was kept.
  EXPECT_EQ(store.goalChanges({})[0].before, (Goals{111, 222, 333}));
}

std::string driverOf(const DatabaseConfig& config) {
  return config.backend == Backend::Sqlite ? "sqlite3" : "postgresql";
}

// Every row of every table of version 2, as text, in one order.
std::vector<std::string> rowsOfVersion2(const DatabaseConfig& config) {
  soci::session sql(driverOf(config), connectionString(config));
  // Columns are named one by one, so a column added by a later step does not alter the text.
  // Joining them gives one string per row, such as code|name|base|optima|ideal for a branch; a
  // NULL in a joined column would make the whole row NULL, which cannot be read into a plain
  // string.
  const std::vector<std::string> tables = {
      "SELECT codigo || '|' || nombre || '|' || meta_base || '|' || meta_optima || '|' || "
      "meta_ideal FROM sucursales ORDER BY codigo",
      "SELECT sucursal || '|' || nombre || '|' || tipo || '|' || activo FROM operadores "
      "ORDER BY sucursal, nombre",
      "SELECT sucursal || '|' || nombre || '|' || puntos_reales || '|' || puntos_faltantes "
      "FROM puntos ORDER BY sucursal, nombre",
      "SELECT id || '|' || changed_at || '|' || sucursal || '|' || base_before || '|' || "
      "optima_before || '|' || ideal_before || '|' || base || '|' || optima || '|' || ideal || "
      "'|' || client || '|' || certificate || '|' || port FROM goal_changes ORDER BY id"};
  std::vector<std::string> rows;
  for (const std::string& query : tables) {
    std::string row;
    soci::statement read = (sql.prepare << query, soci::into(row));
    // Executing without an argument fetches nothing yet, so the loop below also sees the first
    // row. Each fetch overwrites the same string, which push_back copies.
    read.execute();
    while (read.fetch()) rows.push_back(row);
  }
  return rows;
}

// Returns void because the ASSERT macros need it; a failed one leaves only this function, so
// callers make it their last statement.
void expectVersion2BroughtToCurrentWithItsRows(const DatabaseConfig& config) {
  ASSERT_EQ(versionOf(config), 2);
  // Must be read before the Store below is constructed, since that upgrades the database.
  const std::vector<std::string> before = rowsOfVersion2(config);
  ASSERT_GT(before.size(), 57u) << "branches, operators, points and a goal change";
  Store store(config);
  EXPECT_EQ(store.schemaVersionFound(), 2);
  EXPECT_EQ(versionOf(config), kSchemaVersion);
  EXPECT_EQ(rowsOfVersion2(config), before);
  EXPECT_EQ(store.goals("12"), (Goals{111, 222, 333}));
  EXPECT_EQ(store.goalChanges({}).size(), 1u);
  // The history starts empty, and the first import that changes points
  // writes to it.
  const auto operators = store.points("12", "Todos");
  ASSERT_FALSE(operators.empty());
  // Runs from zero to 24 * 365 * 200 = 1,752,000 hours, or 6,307,200,000 seconds, wide enough to
  // hold the row that the load below writes.
  const HistoryWindow always{Seconds{}, Seconds{std::chrono::hours(24 * 365 * 200)}};
  EXPECT_EQ(store.history("12", "Todos", {always})[0].latest[0], std::nullopt);
  Dataset change;
  // Adding 1 makes the points differ from the stored ones whatever they are: 100.5 would become
  // 101.5. The last check expects this operator at index 0 of the history, as in the points.
  change.points = {{"12", operators[0].name, operators[0].reales + 1, 0, 0}};
  store.load(change);
  EXPECT_EQ(store.history("12", "Todos", {always})[0].latest[0], operators[0].reales + 1);
}

// The fixture was made by this release before the history (schema 2):
// tests/server/db/fixtures/README.md.
TEST(Schema, ADatabaseOfVersion2FromAFileIsBroughtToTheCurrentVersionWithItsData) {
  ScratchFolder folder;
  const auto file = folder.path() / "lumedra.db";
  std::filesystem::copy_file(kSchema2, file);
  expectVersion2BroughtToCurrentWithItsRows(sqliteAt(file));
}

// PostgreSQL has no file to keep: version 2 is made the way that release's
// steps left it.
TEST(Schema, APostgresqlDatabaseOfVersion2IsBroughtToTheCurrentVersionWithItsData) {
  ScratchFolder folder;
  LUMEDRA_EMPTY_DATABASE_OR_SKIP(config, Backend::Postgresql, folder, "schema_2");
  {
    // The demo data fills the empty database, and the save then gives branch 12 the goals and the
    // single goal change that the shared checks expect.
    Store made(*config, {}, {}, lumedra::service::demoDataset());
    ASSERT_TRUE(made.saveGoals("12", {111, 222, 333}, {"127.0.0.1", "", 8443}));
  }
  {
    soci::session sql("postgresql", connectionString(*config));
    // Both statements are needed: with the table left, the step that creates it would fail, and
    // with the version left, no step would be taken.
    sql << "DROP TABLE historial";
    sql << "UPDATE lumedra_schema SET version = 2";
  }
  expectVersion2BroughtToCurrentWithItsRows(*config);
}

TEST(Schema, ADatabaseOfANewerReleaseIsRefusedAndLeftAsItWas) {
  ScratchFolder folder;
  const auto file = folder.path() / "lumedra.db";
  { Store made(sqliteAt(file)); }
  {
    soci::session sql("sqlite3", "db=" + file.string());
    sql << "PRAGMA user_version = " + std::to_string(kSchemaVersion + 1);
  }
  // Read once the session above is closed, so a later difference comes from the refused start.
  const std::string before = fileText(file);

  try {
    Store refused(sqliteAt(file));
    FAIL() << "a newer schema must be refused";
  } catch (const SchemaTooNew& error) {
    const std::string said = error.what();
    EXPECT_NE(said.find("version " + std::to_string(kSchemaVersion + 1)), std::string::npos)
        << said;
    EXPECT_NE(said.find("release's " + std::to_string(kSchemaVersion)), std::string::npos)
        << said;
  }
  EXPECT_EQ(fileText(file), before);
}

// Takes the configuration by value, so the caller's own keeps its normal use and can open the same
// database for real afterwards.
DatabaseConfig lookOnly(DatabaseConfig config) {
  config.use = DatabaseUse::Check;
  return config;
}

class SchemaOnBackend : public testing::TestWithParam<Backend> {
protected:
  ScratchFolder folder_;
};

TEST_P(SchemaOnBackend, AnEmptyDatabaseGetsEveryStepAndALookChangesNothing) {
  LUMEDRA_EMPTY_DATABASE_OR_SKIP(config, GetParam(), folder_, "schema_empty");
  {
    Store looked(lookOnly(*config));
    EXPECT_EQ(looked.schemaVersionFound(), 0);
  }
  EXPECT_EQ(versionOf(*config), 0) << "a look takes no step";
  Store store(*config);
  EXPECT_EQ(store.schemaVersionFound(), 0);
  EXPECT_EQ(versionOf(*config), kSchemaVersion);
  // A second start finds the version that the first one left, which shows that the steps were
  // recorded.
  Store again(*config);
  EXPECT_EQ(again.schemaVersionFound(), kSchemaVersion);
}

// Each step creates its tables without IF NOT EXISTS past the first: a step
// taken twice fails its second start.
TEST_P(SchemaOnBackend, InstancesStartingAtOnceTakeEachStepOnce) {
  LUMEDRA_EMPTY_DATABASE_OR_SKIP(config, GetParam(), folder_, "schema_race");
  constexpr int kInstances = 6;
  std::vector<std::future<int>> started;
  for (int i = 0; i < kInstances; ++i) {
    // The async policy gives each instance its own thread; the default policy may defer the work
    // to get() and run the starts one after another. Capturing config by reference holds because
    // the futures, declared after it, are destroyed first and wait for their threads.
    started.push_back(std::async(std::launch::async, [&config] {
      return Store(*config).schemaVersionFound();
    }));
  }
  // get() rethrows what a Store's constructor threw in its thread. The version it returns is not
  // checked, as it depends on which instance came first.
  for (auto& instance : started) EXPECT_NO_THROW(instance.get());
  EXPECT_EQ(versionOf(*config), kSchemaVersion);
}

INSTANTIATE_TEST_SUITE_P(Backends, SchemaOnBackend,
                         testing::Values(Backend::Sqlite, Backend::Postgresql), nameOfBackend);

}  // namespace
