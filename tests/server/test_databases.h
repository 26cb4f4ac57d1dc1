#pragma once

// Empty databases for tests, of either backend. PostgreSQL comes from the
// server named by LUMEDRA_TEST_POSTGRES (a libpq connection string); each
// test database is a schema of its own there, emptied on creation.

#include "scratch_folder.h"

#include <core/config.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// nullopt, with the reason in *whyNot, when the backend cannot be reached.
std::optional<lumedra::service::DatabaseConfig> emptyDatabase(lumedra::service::Backend backend,
                                                              const ScratchFolder& folder,
                                                              const std::string& name,
                                                              std::string* whyNot);

std::string backendName(lumedra::service::Backend backend);

// Runs the statements on the SQLite file in WAL mode and closes it without
// a checkpoint, as a process that ended without one leaves it: the changes
// are in FILE-wal only, beside a -shm.
void writeIntoWalOnly(const std::filesystem::path& file,
                      const std::vector<std::string>& statements);

// In CI (CI=true) every backend must be there: a test that cannot reach one
// fails instead of skipping.
bool everyBackendRequired();

// Runs the test cluster's pg_ctl (LUMEDRA_TEST_POSTGRES_CTL, set by
// tests/server/postgres-for-tests.sh) with `arguments`, such as "stop -m fast";
// false, with the reason in *whyNot, when there is no such cluster or it failed.
bool controlTestPostgres(const std::string& arguments, std::string* whyNot);

// Test names for suites parameterised by a backend, or by a backend and a
// case with a `name`.
std::string nameOfBackend(const testing::TestParamInfo<lumedra::service::Backend>& tested);

template <typename Case>
std::string nameOfBackendAndCase(
    const testing::TestParamInfo<std::tuple<lumedra::service::Backend, Case>>& tested) {
  return backendName(std::get<0>(tested.param)) + "_" + std::get<1>(tested.param).name;
}

}  // namespace testing_support

// Skips the running test when its backend is unavailable; fails it in CI.
#define LUMEDRA_SKIP_OR_FAIL(why)                                       \
  do {                                                                  \
    if (testing_support::everyBackendRequired()) GTEST_FAIL() << (why); \
    GTEST_SKIP() << (why);                                              \
  } while (false)

#define LUMEDRA_EMPTY_DATABASE_OR_SKIP(config, backend, folder, name)                  \
  std::string whyNoDatabase;                                                           \
  const auto config = testing_support::emptyDatabase(backend, folder, name, &whyNoDatabase); \
  if (!config) LUMEDRA_SKIP_OR_FAIL(whyNoDatabase)
