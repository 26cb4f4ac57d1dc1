#pragma once

// The service's configuration, read from one JSON file (see server/README.md).

#include <cstddef>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumedra::service {

class ConfigError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

enum class Backend { Sqlite, Postgresql };

struct DatabaseConfig {
  Backend backend = Backend::Sqlite;
  // SQLite: the database file. PostgreSQL: a libpq connection string without
  // the password.
  std::string target;
  // Where the PostgreSQL password comes from; the variable wins over the file.
  std::string passwordEnv;
  std::filesystem::path passwordFile;
  std::size_t poolSize = 4;
};

struct ServiceConfig {
  std::string listenAddress = "127.0.0.1";
  std::vector<int> ports;
  std::filesystem::path certificate;
  std::filesystem::path privateKey;
  std::size_t threads = 64;
  // Keyed by the "db_host" text that requests name.
  std::map<std::string, DatabaseConfig, std::less<>> databases;
};

// Reads and checks the file; relative paths in it are taken from the file's
// folder. Throws ConfigError naming the first problem.
ServiceConfig loadConfig(const std::filesystem::path& file);

// The SOCI connection string, with the password filled in when one is
// configured. Never log its result.
std::string connectionString(const DatabaseConfig& database);

}  // namespace lumedra::service
