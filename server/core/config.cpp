/*
 * Loads the service's JSON configuration strictly, then serves what depends on the moment: the
 * current time and connection strings with their passwords. While the text is parsed, a callback
 * refuses repeated keys; loadConfig then refuses unknown keys and fills ServiceConfig member by
 * member, and the first problem ends it with a ConfigError that names the place. Order matters in
 * two spots: the served ports must be read before the PROXY protocol ports checked against them,
 * and the history before the databases, each of which gets a copy. Passwords are read only when
 * connectionString is called, not while loading.
 */
#include "core/config.h"

#include "core/utc_time.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <set>
#include <string_view>
#include <thread>
#include <utility>

namespace lumedra::service {
namespace {

using nlohmann::json;

// Far above any use, far below what would overflow.
constexpr std::int64_t kMostThreads = 1024;
// These bounds are inclusive: integerIn accepts the limit itself and refuses the next number.
constexpr std::int64_t kMostConnections = 1'000'000;
constexpr std::int64_t kMostPoolSize = 1000;
// A hundred years of 365 days.
constexpr std::int64_t kMostHistoryDays = 36'500;

template <typename T>
T optionalMember(const json& object, const char* key, T fallback) {
  const auto found = object.find(key);
  // The fallback is for an absent member only; an explicit null goes on to the conversion and is
  // refused as the wrong type for a string, bool or list.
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
  // The member exists here, so T{} is never returned; the call adds the check of its type. With T
  // = json any value passes, and the caller has to check its shape.
  return optionalMember<T>(object, key, T{});
}

// A JSON integer within [least, most]. 8443.9 is not a port and 4294975739
// is not 8443: nothing is rounded or wrapped into range.
std::int64_t integerIn(const json& value, std::int64_t least, std::int64_t most,
                       const std::string& name) {
  // Goes by how the number is written: 8443.0 is stored as a floating-point value and refused too,
  // though it is whole.
  if (!value.is_number_integer()) throw ConfigError(name + " must be an integer");
  // Numbers written without a minus sign are stored unsigned and may exceed the int64 range:
  // 18446744073709551615 read as int64 would be -1. They are therefore compared unsigned, which
  // requires `most` not to be negative.
  const bool inRange = value.is_number_unsigned()
                           ? value.get<std::uint64_t>() <= static_cast<std::uint64_t>(most)
                           : value.get<std::int64_t>() <= most;
  // The signed read is reached only once the value is known to be at most `most`, so it cannot
  // wrap.
  if (!inRange || value.get<std::int64_t>() < least) {
    throw ConfigError(name + " must be from " + std::to_string(least) + " to " +
                      std::to_string(most) + ", not " + value.dump());
  }
  return value.get<std::int64_t>();
}

// The least value is 1, so 0 is refused rather than taken as "none" or "unlimited". The fallback
// is returned without a check against `most`. `where` goes in front of the quoted key in the
// message, as in: database "h": "pool_size" must be from 1 to 1000, not 0.
std::size_t count(const json& object, const char* key, std::size_t fallback, std::int64_t most,
                  const std::string& where) {
  const auto found = object.find(key);
  if (found == object.end()) return fallback;
  return static_cast<std::size_t>(integerIn(*found, 1, most, where + "\"" + key + "\""));
}

// Accepts 0 as well; the range makes the cast to int lossless.
int port(const json& value, const char* key) {
  return static_cast<int>(integerIn(value, 0, 65535, std::string("\"") + key + "\""));
}

// A misspelt key would otherwise leave its setting at the default unseen.
void refuseUnknownKeys(const json& object, std::initializer_list<std::string_view> known,
                       const std::string& where) {
  // The comparison is exact, so "Ports" is as unknown as "prots". Keys come in sorted order, not
  // in the file's, so with several unknown ones the first in that order is named.
  for (const auto& item : object.items()) {
    bool found = false;
    for (const std::string_view key : known) found = found || item.key() == key;
    if (!found) throw ConfigError(where + "unknown key \"" + item.key() + "\"");
  }
}

// A string or a list of strings.
std::vector<std::string> listenAddresses(const json& document, std::vector<std::string> fallback) {
  const auto found = document.find("listen_address");
  if (found == document.end()) return fallback;
  if (found->is_string()) return {found->get<std::string>()};
  // The member is present here, so the empty fallback is not used: an empty result can only be an
  // empty list in the file.
  auto addresses = optionalMember<std::vector<std::string>>(document, "listen_address", {});
  if (addresses.empty()) throw ConfigError("\"listen_address\" must name at least one address");
  return addresses;
}

std::filesystem::path besideConfig(const std::filesystem::path& folder, const std::string& path) {
  // Empty has to stay empty, since for the log and password files it means that none is set;
  // joined to the folder it would name the folder.
  if (path.empty()) return {};
  const std::filesystem::path given(path);
  return given.is_absolute() ? given : folder / given;
}

// A list of networks in CIDR form, bare addresses for single hosts.
std::vector<Network> networkList(const json& list, const std::string& where) {
  if (!list.is_array()) throw ConfigError(where + " must be a list of networks");
  // An empty list passes: for "saves_from" it means that no network may save. readProxyProtocol,
  // which needs at least one entry, checks that before it calls this.
  std::vector<Network> networks;
  for (const json& listed : list) {
    // An entry that is not a string becomes nullopt like a text that does not parse, so both end
    // in the same message, which quotes the entry as the file has it.
    const auto network =
        listed.is_string() ? Network::parse(listed.get<std::string>()) : std::nullopt;
    if (!network) {
      throw ConfigError(where + ": " + listed.dump() +
                        " is not an address, nor a network such as 10.0.0.0/8 with no bit set"
                        " past its prefix");
    }
    networks.push_back(*network);
  }
  return networks;
}

// {"ports": [...], "from": ["CIDR", ...]}: both lists of at least one entry,
// each port one of "ports".
ProxyProtocolConfig readProxyProtocol(const json& member, const std::vector<int>& served) {
  const std::string where = "\"proxy_protocol\": ";
  if (!member.is_object()) {
    throw ConfigError(where + "must be an object with \"ports\" and \"from\"");
  }
  refuseUnknownKeys(member, {"ports", "from"}, where);
  // Returns a reference into `member`, which outlives every use in this function, so the lists are
  // not copied.
  const auto list = [&](const char* key) -> const json& {
    const auto found = member.find(key);
    if (found == member.end() || !found->is_array() || found->empty()) {
      throw ConfigError(where + "\"" + key + "\" must be a list of at least one entry");
    }
    return *found;
  };
  ProxyProtocolConfig proxy;
  for (const json& listed : list("ports")) {
    const auto number = static_cast<int>(integerIn(listed, 0, 65535, where + "\"ports\""));
    // A port nobody listens on would make the setting do nothing: with "ports" [8443, 9443], an
    // entry 9444 is refused. `served` must therefore be complete when this is called.
    if (std::find(served.begin(), served.end(), number) == served.end()) {
      throw ConfigError(where + "port " + std::to_string(number) + " is not one of \"ports\"");
    }
    proxy.ports.push_back(number);
  }
  proxy.from = networkList(list("from"), where + "\"from\"");
  return proxy;
}

// {"ca": "file", "crl": "file"}, "crl" optional.
ClientCertificatesConfig readClientCertificates(const json& member,
                                                const std::filesystem::path& folder) {
  const std::string where = "\"client_certificates\": ";
  if (!member.is_object()) throw ConfigError(where + "must be an object with \"ca\"");
  refuseUnknownKeys(member, {"ca", "crl"}, where);
  // An absent key gives an empty path, which is how "crl" stays unset and how a missing "ca" is
  // noticed below. An empty string in the file is refused, so it cannot pass for an absent key.
  const auto path = [&](const char* key) {
    const auto found = member.find(key);
    if (found == member.end()) return std::filesystem::path();
    if (!found->is_string() || found->get<std::string>().empty()) {
      throw ConfigError(where + "\"" + key + "\" must be a file name");
    }
    return besideConfig(folder, found->get<std::string>());
  };
  ClientCertificatesConfig clients{path("ca"), path("crl")};
  if (clients.ca.empty()) throw ConfigError(where + "\"ca\" is missing");
  return clients;
}

// nlohmann keeps the last value of a repeated key, so a second "saves_from"
// would replace the first unseen: the parser's callback sees each object's
// keys as they come and refuses a repeated one, named with the keys that
// lead to it ("databases" → "h" → "pool_size").
class DuplicateKeyCheck {
public:
  // Keeps one entry in open_ for each object or list not yet closed, with the keys seen in it so
  // far, so the same key in two different objects is no duplicate. In {"databases": {"h":
  // {"pool_size": 2, "pool_size": 3}}} the entry for "h" already holds "pool_size" when it comes
  // again, and the insert fails.
  bool operator()(json::parse_event_t event, const json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
      case json::parse_event_t::array_start:
        // The key just read names the container that opens now. Taking it out of key_ leaves
        // nothing behind for containers nested in a list, which have no key of their own.
        open_.push_back({std::exchange(key_, {}), {}});
        break;
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        open_.pop_back();
        break;
      case json::parse_event_t::key:
        key_ = parsed.get<std::string>();
        // A key comes only inside an object, whose start has pushed an entry, so back() is valid.
        if (!open_.back().keys.insert(key_).second) {
          throw ConfigError("configuration member " + path() + " appears twice");
        }
        break;
      case json::parse_event_t::value:
        key_.clear();
        break;
    }
    // Keeps every element; false would drop it from the parsed document.
    return true;
  }

private:
  struct Container {
    std::string key;  // its key in the object holding it; empty in a list
    std::set<std::string> keys;
  };

  std::string path() const {
    std::string path;
    for (const Container& container : open_) {
      // The outermost object and the members of lists have no key and are left out of the path.
      if (!container.key.empty()) path += "\"" + container.key + "\" → ";
    }
    return path + "\"" + key_ + "\"";
  }

  std::vector<Container> open_;
  std::string key_;
};

json readJsonFile(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) throw ConfigError("cannot open the configuration file " + file.string());
  DuplicateKeyCheck duplicates;
  // The final false turns off only the parser's own exceptions; a ConfigError from the callback
  // still passes through. Malformed text gives a discarded value, which fails the is_object test
  // below. A repeated key that comes before a syntax error is reported first, as the callback runs
  // during parsing.
  const json document = json::parse(
      in,
      [&duplicates](int, json::parse_event_t event, json& parsed) {
        return duplicates(event, parsed);
      },
      false);
  if (!document.is_object()) {
    throw ConfigError("the configuration file " + file.string() + " is not a JSON object");
  }
  return document;
}

DatabaseConfig readDatabase(const std::string& dbHost, const json& entry,
                            const std::filesystem::path& folder) {
  if (!entry.is_object()) throw ConfigError("database \"" + dbHost + "\" is not an object");
  const std::string where = "database \"" + dbHost + "\": ";
  refuseUnknownKeys(entry, {"sqlite", "postgresql", "password_env", "password_file", "pool_size"},
                    where);
  DatabaseConfig database;
  // Neither backend is preferred, because the other setting would then be ignored unseen.
  if (entry.contains("sqlite") && entry.contains("postgresql")) {
    throw ConfigError(where + "names both \"sqlite\" and \"postgresql\": name one");
  }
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
  // The default of 4 is read from the fresh DatabaseConfig, so it is stated in the header alone.
  // `history` is filled in by loadConfig, and `use` keeps its default there.
  database.poolSize = count(entry, "pool_size", database.poolSize, kMostPoolSize, where);
  return database;
}

PointsPeriod pointsPeriod(const json& document) {
  const std::string name = optionalMember<std::string>(document, "points_period", "month");
  // Goes through the enum and compares with periodName, so the names accepted are the ones the
  // program gives the periods itself. A new period has to be added to this list and to the message
  // below.
  for (const PointsPeriod period : {PointsPeriod::Day, PointsPeriod::Week, PointsPeriod::Month}) {
    if (name == periodName(period)) return period;
  }
  throw ConfigError("\"points_period\" must be \"day\", \"week\" or \"month\", not \"" + name +
                    "\"");
}

std::optional<Seconds> fixedNow(const json& document) {
  if (!document.contains("test_now")) return std::nullopt;
  const auto time = parseTime(optionalMember<std::string>(document, "test_now", ""));
  if (!time) throw ConfigError("\"test_now\" must be a time in ISO 8601");
  // Whole seconds, as now() gives from the real clock: 08:30:00.250 becomes 08:30:00.
  return std::chrono::floor<std::chrono::seconds>(*time);
}

HistoryConfig readHistory(const json& document) {
  HistoryConfig history;
  history.days = count(document, "history_days", history.days, kMostHistoryDays, "");
  history.period = pointsPeriod(document);
  history.timeZone = optionalMember<std::string>(document, "time_zone", "");
  history.fixedNow = fixedNow(document);
  // A zone the system does not know stops the start, not the first request.
  PointsCalendar(history.period, history.timeZone);
  return history;
}

std::string readPassword(const DatabaseConfig& database) {
  if (!database.passwordEnv.empty()) {
    // A variable that is set but empty ends the search with an empty password; the file is tried
    // only when the variable is unset.
    if (const char* value = std::getenv(database.passwordEnv.c_str())) return value;
  }
  if (database.passwordFile.empty()) return {};
  std::ifstream in(database.passwordFile);
  if (!in) throw ConfigError("cannot read the password file " + database.passwordFile.string());
  std::string password;
  // The first line without its line end is the password; any further lines are ignored.
  std::getline(in, password);
  return password;
}

// libpq wants values with blanks or quotes single-quoted and escaped.
std::string quotedConninfoValue(const std::string& value) {
  std::string quoted = "'";
  for (const char c : value) {
    // Both characters get a backslash in front: a'b\c becomes 'a\'b\\c'.
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

}  // namespace

// hardware_concurrency may return 0 when the number of cores is not known; the service still needs
// one thread.
std::size_t defaultThreads() { return std::max(1u, std::thread::hardware_concurrency()); }

std::vector<Network> defaultSaveNetworks() {
  std::vector<Network> networks;
  for (const char* text :
       {"127.0.0.0/8", "::1", "10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16", "fc00::/7"}) {
    networks.push_back(*Network::parse(text));
  }
  return networks;
}

ServiceConfig loadConfig(const std::filesystem::path& file) {
  const json document = readJsonFile(file);
  // A new setting has to be listed here as well as read below, or every file that uses it is
  // refused.
  refuseUnknownKeys(document,
                    {"listen_address", "ports", "certificate", "private_key", "threads",
                     "max_connections", "max_connections_per_client", "saves_from",
                     "proxy_protocol", "client_certificates", "admin_port", "log_file",
                     "history_days", "points_period", "time_zone", "announce_extensions",
                     "test_now", "databases"},
                    "");
  const std::filesystem::path folder = std::filesystem::absolute(file).parent_path();
  ServiceConfig config;
  config.listenAddresses = listenAddresses(document, config.listenAddresses);
  const json ports = requiredMember<json>(document, "ports");
  if (!ports.is_array() || ports.empty()) {
    throw ConfigError("\"ports\" must be a list of at least one port");
  }
  for (const json& listed : ports) config.ports.push_back(port(listed, "ports"));
  config.certificate = besideConfig(folder, requiredMember<std::string>(document, "certificate"));
  config.privateKey = besideConfig(folder, requiredMember<std::string>(document, "private_key"));
  config.threads = count(document, "threads", config.threads, kMostThreads, "");
  config.maxConnections =
      count(document, "max_connections", config.maxConnections, kMostConnections, "");
  config.maxConnectionsPerClient = count(document, "max_connections_per_client",
                                         config.maxConnectionsPerClient, kMostConnections, "");
  // On a const document, operator[] requires the key to exist, so this test and those like it
  // below must come first.
  if (document.contains("saves_from")) {
    // Replaces the default networks rather than adding to them: a file that lists one public
    // network shuts out loopback and the private ones unless it names them too.
    config.savesFrom = networkList(document["saves_from"], "\"saves_from\"");
  }
  if (document.contains("proxy_protocol")) {
    config.proxyProtocol = readProxyProtocol(document["proxy_protocol"], config.ports);
  }
  if (document.contains("client_certificates")) {
    config.clientCertificates = readClientCertificates(document["client_certificates"], folder);
  }
  if (document.contains("admin_port")) config.adminPort = port(document["admin_port"], "admin_port");
  config.logFile = besideConfig(folder, optionalMember<std::string>(document, "log_file", ""));
  config.history = readHistory(document);
  config.announceExtensions = optionalMember<bool>(document, "announce_extensions", true);
  // A named copy, because items() refers to it throughout the loop; a temporary would be gone
  // before the first entry.
  const json databases = requiredMember<json>(document, "databases");
  if (!databases.is_object() || databases.empty()) {
    throw ConfigError("\"databases\" must map at least one db_host to a database");
  }
  for (const auto& [dbHost, entry] : databases.items()) {
    DatabaseConfig database = readDatabase(dbHost, entry, folder);
    // A copy for each database, so a later change to config.history does not reach them.
    database.history = config.history;
    config.databases.emplace(dbHost, std::move(database));
  }
  return config;
}

Seconds HistoryConfig::now() const {
  // Each call reads the clock again unless "test_now" fixed the moment.
  return fixedNow ? *fixedNow
                  : std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

std::string connectionString(const DatabaseConfig& database) {
  if (database.backend == Backend::Sqlite) {
    // The SQLite backend takes double quotes around a value holding blanks.
    const bool hasBlank = database.target.find(' ') != std::string::npos;
    const std::string file = hasBlank ? '"' + database.target + '"' : database.target;
    return "db=" + file;
  }
  // Read anew at each call, so a changed password file takes effect with the next string built,
  // and an unreadable one throws ConfigError here.
  const std::string password = readPassword(database);
  // Nothing is appended for an empty password, so libpq can still find one by its own means.
  if (password.empty()) return database.target;
  return database.target + " password=" + quotedConninfoValue(password);
}

}  // namespace lumedra::service
