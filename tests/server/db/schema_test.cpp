// Schema versions on the real stores: a database of release 1.0.2 (no
// version yet) and an empty one are brought to the current version with their
// data kept; one of a newer release is refused and left as it was; instances
// starting on one PostgreSQL database at once take each step once.

#include "scratch_folder.h"
#include "service_process.h"
#include "test_databases.h"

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

const std::filesystem::path kRelease102 =
    std::filesystem::path(LUMEDRA_TEST_FIXTURES_DIR) / "release-1.0.2.db";

DatabaseConfig sqliteAt(const std::filesystem::path& file) {
  DatabaseConfig config;
  config.target = file.string();
  return config;
}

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
  EXPECT_EQ(store.schemaVersionFound(), 1);
  EXPECT_EQ(versionOf(sqliteAt(file)), kSchemaVersion);
  EXPECT_EQ(store.goals("12"), (Goals{111, 222, 333}));
  EXPECT_EQ(store.branches().size(), 3u);
  EXPECT_EQ(store.points("35", "Todos").size(), 24u);
  EXPECT_TRUE(store.goalChanges({}).empty());
  ASSERT_TRUE(store.saveGoals("12", {1, 2, 3}, {"127.0.0.1", "", 8443}));
  ASSERT_EQ(store.goalChanges({}).size(), 1u);
  EXPECT_EQ(store.goalChanges({})[0].before, (Goals{111, 222, 333}));
}

TEST(Schema, ADatabaseOfANewerReleaseIsRefusedAndLeftAsItWas) {
  ScratchFolder folder;
  const auto file = folder.path() / "lumedra.db";
  { Store made(sqliteAt(file)); }
  {
    soci::session sql("sqlite3", "db=" + file.string());
    sql << "PRAGMA user_version = " + std::to_string(kSchemaVersion + 1);
  }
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
    started.push_back(std::async(std::launch::async, [&config] {
      return Store(*config).schemaVersionFound();
    }));
  }
  for (auto& instance : started) EXPECT_NO_THROW(instance.get());
  EXPECT_EQ(versionOf(*config), kSchemaVersion);
}

INSTANTIATE_TEST_SUITE_P(Backends, SchemaOnBackend,
                         testing::Values(Backend::Sqlite, Backend::Postgresql), nameOfBackend);

}  // namespace
