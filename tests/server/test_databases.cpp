/*
 * Hands tests the configuration of an empty database, a schema on PostgreSQL or a file path for
 * SQLite. When a backend or the test cluster is unavailable, the functions return nullopt or false
 * and put the reason in *whyNot, and the caller decides whether to skip or fail. The remaining
 * helpers prepare a WAL file and name parameterised tests.
 */
#include "test_databases.h"

#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <cstdlib>
#include <string>

namespace testing_support {

using lumedra::service::Backend;
using lumedra::service::DatabaseConfig;

namespace {

// `name` goes into the SQL unquoted, so it must be a plain identifier. Tests running at the same
// time need different names, since each call drops the schema with everything in it.
std::optional<DatabaseConfig> emptyPostgresSchema(const std::string& name, std::string* whyNot) {
  const char* server = std::getenv("LUMEDRA_TEST_POSTGRES");
  if (server == nullptr || *server == '\0') {
    *whyNot = "no PostgreSQL server: LUMEDRA_TEST_POSTGRES is not set "
              "(scripts/test.sh starts one and sets it)";
    return std::nullopt;
  }
  try {
    soci::session admin(soci::postgresql, server);
    // Silences the notice that DROP ... IF EXISTS gives when the schema is not there.
    admin << "SET client_min_messages TO WARNING";
    admin << "DROP SCHEMA IF EXISTS " + name + " CASCADE";
    admin << "CREATE SCHEMA " + name;
  } catch (const soci::soci_error& error) {
    *whyNot = std::string("PostgreSQL server from LUMEDRA_TEST_POSTGRES unreachable: ") +
              error.what();
    return std::nullopt;
  }
  DatabaseConfig config;
  config.backend = Backend::Postgresql;
  // Each connection opened with this string finds unqualified table names in the schema: "host=h"
  // and "t1" give "host=h options='-csearch_path=t1'". Appending works only for the key=value form
  // of a connection string, not for a URI.
  config.target = std::string(server) + " options='-csearch_path=" + name + "'";
  return config;
}

}  // namespace

std::optional<DatabaseConfig> emptyDatabase(Backend backend, const ScratchFolder& folder,
                                            const std::string& name, std::string* whyNot) {
  if (backend == Backend::Postgresql) return emptyPostgresSchema(name, whyNot);
  DatabaseConfig config;
  config.backend = Backend::Sqlite;
  // Only names the file. The database is empty as long as nothing in this folder has used the name
  // before.
  config.target = (folder.path() / (name + ".db")).string();
  return config;
}

bool everyBackendRequired() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

bool controlTestPostgres(const std::string& arguments, std::string* whyNot) {
  const char* control = std::getenv("LUMEDRA_TEST_POSTGRES_CTL");
  if (control == nullptr || *control == '\0') {
    *whyNot = "no test cluster to stop and start: LUMEDRA_TEST_POSTGRES_CTL is not set "
              "(scripts/test.sh sets it)";
    return false;
  }
  // The shell splits `arguments` at blanks. Only standard output is dropped, so error messages
  // still show in the test's output.
  const std::string command = std::string(control) + " " + arguments + " >/dev/null";
  if (std::system(command.c_str()) != 0) {
    *whyNot = "\"" + command + "\" failed";
    return false;
  }
  return true;
}

void writeIntoWalOnly(const std::filesystem::path& file,
                      const std::vector<std::string>& statements) {
  soci::session sql(*soci::factory_sqlite3(), "db=" + file.string());
  // Closing the last connection normally checkpoints the WAL and deletes it, so the flag has to be
  // set before `sql` goes out of scope.
  auto* backend = static_cast<soci::sqlite3_session_backend*>(sql.get_backend());
  ASSERT_EQ(
      sqlite_api::sqlite3_db_config(backend->conn_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr),
      SQLITE_OK);
  sql << "PRAGMA journal_mode = WAL";
  // Keep the statements small: by default SQLite also checkpoints by itself once the WAL reaches
  // 1000 pages, which would move changes into the main file.
  for (const std::string& statement : statements) sql << statement;
}

std::string backendName(Backend backend) {
  // Becomes part of gtest parameter names, which allow only letters, digits and underscores.
  return backend == Backend::Sqlite ? "Sqlite" : "Postgresql";
}

std::string nameOfBackend(const testing::TestParamInfo<Backend>& tested) {
  return backendName(tested.param);
}

}  // namespace testing_support
