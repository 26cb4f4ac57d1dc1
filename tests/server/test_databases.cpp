#include "test_databases.h"

#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>

#include <cstdlib>

namespace testing_support {

using lumedra::service::Backend;
using lumedra::service::DatabaseConfig;

namespace {

std::optional<DatabaseConfig> emptyPostgresSchema(const std::string& name, std::string* whyNot) {
  const char* server = std::getenv("LUMEDRA_TEST_POSTGRES");
  if (server == nullptr || *server == '\0') {
    *whyNot = "no PostgreSQL server: LUMEDRA_TEST_POSTGRES is not set "
              "(scripts/test.sh starts one and sets it)";
    return std::nullopt;
  }
  try {
    soci::session admin(soci::postgresql, server);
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
  config.target = std::string(server) + " options='-csearch_path=" + name + "'";
  return config;
}

}  // namespace

std::optional<DatabaseConfig> emptyDatabase(Backend backend, const ScratchFolder& folder,
                                            const std::string& name, std::string* whyNot) {
  if (backend == Backend::Postgresql) return emptyPostgresSchema(name, whyNot);
  DatabaseConfig config;
  config.backend = Backend::Sqlite;
  config.target = (folder.path() / (name + ".db")).string();
  return config;
}

std::string backendName(Backend backend) {
  return backend == Backend::Sqlite ? "Sqlite" : "Postgresql";
}

std::string nameOfBackend(const testing::TestParamInfo<Backend>& tested) {
  return backendName(tested.param);
}

}  // namespace testing_support
