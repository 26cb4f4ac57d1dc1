/*
 * Reads the JSON configuration into a ServiceConfig and builds connection strings from its
 * database entries. loadConfig goes through the members one by one, and the first that is missing,
 * mistyped or out of range ends it with a ConfigError. Passwords are not part of that result:
 * connectionString fetches them when it is called, so an unreadable password file shows up there
 * and not while loading.
 */
#include "config.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>

namespace lumedra::service {
namespace {

using nlohmann::json;

template <typename T>
T optionalMember(const json& object, const char* key, T fallback) {
  const auto found = object.find(key);
  // Only an absent member takes the fallback. An explicit null counts as present and fails the
  // conversion to a string, number or list below.
  if (found == object.end()) return fallback;
  try {
    return found->get<T>();
  } catch (const json::exception&) {
    throw ConfigError(std::string("configuration member \"") + key + "\" has the wrong type");
  }
}

template <typename T>
T requiredMember(const json& object, const char* key) {
  if (!object.contains(key)) {
    throw ConfigError(std::string("configuration member \"") + key + "\" is missing");
  }
  // The member is known to exist here, so T{} is never the result; the call is made for its type
  // check.
  return optionalMember<T>(object, key, T{});
}

// An empty path stays empty instead of becoming the folder itself, because readPassword takes an
// empty passwordFile to mean that there is none.
std::filesystem::path besideConfig(const std::filesystem::path& folder, const std::string& path) {
  if (path.empty()) return {};
  const std::filesystem::path given(path);
  return given.is_absolute() ? given : folder / given;
}

json readJsonFile(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) throw ConfigError("cannot open the configuration file " + file.string());
  // With exceptions off, malformed text gives a discarded value, which is not an object either, so
  // the one test below covers both cases.
  const json document = json::parse(in, nullptr, false);
  if (!document.is_object()) {
    throw ConfigError("the configuration file " + file.string() + " is not a JSON object");
  }
  return document;
}

DatabaseConfig readDatabase(const std::string& dbHost, const json& entry,
                            const std::filesystem::path& folder) {
  if (!entry.is_object()) throw ConfigError("database \"" + dbHost + "\" is not an object");
  DatabaseConfig database;
  if (entry.contains("sqlite")) {
    database.backend = Backend::Sqlite;
    database.target = besideConfig(folder, requiredMember<std::string>(entry, "sqlite")).string();
  } else if (entry.contains("postgresql")) {
    database.backend = Backend::Postgresql;
    database.target = requiredMember<std::string>(entry, "postgresql");
  } else {
    throw ConfigError("database \"" + dbHost + "\" names neither \"sqlite\" nor \"postgresql\"");
  }
  database.passwordEnv = optionalMember<std::string>(entry, "password_env", "");
  database.passwordFile =
      besideConfig(folder, optionalMember<std::string>(entry, "password_file", ""));
  database.poolSize = optionalMember<std::size_t>(entry, "pool_size", database.poolSize);
  if (database.poolSize == 0) throw ConfigError("database \"" + dbHost + "\" has pool_size 0");
  return database;
}

std::string readPassword(const DatabaseConfig& database) {
  if (!database.passwordEnv.empty()) {
    // A variable that is set but empty still wins: the result is an empty password and the file is
    // not consulted. Only an unset variable leads on to the file.
    if (const char* value = std::getenv(database.passwordEnv.c_str())) return value;
  }
  if (database.passwordFile.empty()) return {};
  std::ifstream in(database.passwordFile);
  if (!in) throw ConfigError("cannot read the password file " + database.passwordFile.string());
  std::string password;
  // Takes the first line only, without its line end, so a newline after the password in the file
  // does no harm.
  std::getline(in, password);
  return password;
}

// libpq wants values with blanks or quotes single-quoted and escaped.
std::string quotedConninfoValue(const std::string& value) {
  std::string quoted = "'";
  for (const char c : value) {
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

}  // namespace

ServiceConfig loadConfig(const std::filesystem::path& file) {
  const json document = readJsonFile(file);
  // Made absolute first, so the folder is complete even for a bare file name: service.json read in
  // /srv gives /srv, and "tls/a.pem" becomes /srv/tls/a.pem.
  const std::filesystem::path folder = std::filesystem::absolute(file).parent_path();
  ServiceConfig config;
  config.listenAddress = optionalMember<std::string>(document, "listen_address",
                                                     config.listenAddress);
  config.ports = requiredMember<std::vector<int>>(document, "ports");
  for (const int port : config.ports) {
    if (port < 0 || port > 65535) throw ConfigError("port out of range: " + std::to_string(port));
  }
  config.certificate = besideConfig(folder, requiredMember<std::string>(document, "certificate"));
  config.privateKey = besideConfig(folder, requiredMember<std::string>(document, "private_key"));
  config.threads = optionalMember<std::size_t>(document, "threads", config.threads);
  if (config.threads == 0) throw ConfigError("\"threads\" must be at least 1");
  // Kept in a variable because items() refers to it for the whole loop below.
  const json databases = requiredMember<json>(document, "databases");
  if (!databases.is_object() || databases.empty()) {
    throw ConfigError("\"databases\" must map at least one db_host to a database");
  }
  for (const auto& [dbHost, entry] : databases.items()) {
    config.databases.emplace(dbHost, readDatabase(dbHost, entry, folder));
  }
  return config;
}

// Password settings matter for PostgreSQL only. Without a password the target goes out unchanged,
// which leaves libpq to its own sources for one.
std::string connectionString(const DatabaseConfig& database) {
  if (database.backend == Backend::Sqlite) {
    // The SQLite backend takes double quotes around a value holding blanks.
    const bool hasBlank = database.target.find(' ') != std::string::npos;
    const std::string file = hasBlank ? '"' + database.target + '"' : database.target;
    return "db=" + file;
  }
  const std::string password = readPassword(database);
  if (password.empty()) return database.target;
  return database.target + " password=" + quotedConninfoValue(password);
}

}  // namespace lumedra::service
