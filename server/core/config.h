#pragma once

// The service's configuration, read from one JSON file (see server/README.md).

#include "core/network.h"
#include "core/points_calendar.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumedra::service {

class ConfigError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

enum class Backend { Sqlite, Postgresql };

enum class DatabaseUse {
  // The service and the import: the schema steps are taken, and a database
  // that cannot be written is refused.
  Serve,
  // --check: reads only, and refuses what a start would refuse.
  Check,
  // goal-changes: reads only.
  Report,
};

// The record of each operator's points over time, and the periods that
// consultaHistorial compares.
struct HistoryConfig {
  // Rows older than this go at each import.
  std::size_t days = 800;
  PointsPeriod period = PointsPeriod::Month;
  // An IANA name; the machine's zone when empty.
  std::string timeZone;
  // For tests only ("test_now"): the clock stands still at this moment.
  std::optional<Seconds> fixedNow;

  Seconds now() const;
};

struct DatabaseConfig {
  Backend backend = Backend::Sqlite;
  // SQLite: the database file. PostgreSQL: a libpq connection string without
  // the password.
  std::string target;
  // Where the PostgreSQL password comes from; the variable wins over the file.
  std::string passwordEnv;
  std::filesystem::path passwordFile;
  std::size_t poolSize = 4;
  // Not read from the file: what the command at hand may do to the database.
  DatabaseUse use = DatabaseUse::Serve;
  // Not read from the entry: the service's own, for each of its databases.
  HistoryConfig history{};
};

// Ports behind a balancer that sends the PROXY protocol's header (version 2)
// first: the header names the client, and only the balancer may send it.
struct ProxyProtocolConfig {
  std::vector<int> ports;
  // Where connections to those ports may come from: the balancers.
  std::vector<Network> from;
};

// The CA whose certificates let a manager save goals from outside
// "saves_from", and the list of those it revoked.
struct ClientCertificatesConfig {
  std::filesystem::path ca;
  std::filesystem::path crl;  // none when empty
};

// One I/O thread per core.
std::size_t defaultThreads();

// Loopback and the private networks: an office's own machines may save
// goals; the public internet may not unless an administrator lists it.
std::vector<Network> defaultSaveNetworks();

struct ServiceConfig {
  // Every port listens on each of these.
  std::vector<std::string> listenAddresses = {"127.0.0.1"};
  std::vector<int> ports;
  std::filesystem::path certificate;
  std::filesystem::path privateKey;
  // I/O threads; the database work runs on workers of its own.
  std::size_t threads = defaultThreads();
  std::size_t maxConnections = 10000;
  // A dashboard holds at most two connections at once (the probe, then its
  // request, each closed after its answer): 256 serve 128 dashboards behind
  // one address fetching at the same instant, more than an office behind NAT
  // has, while one address alone cannot take every connection.
  std::size_t maxConnectionsPerClient = 256;
  ProxyProtocolConfig proxyProtocol;
  // Clients from these networks may save goals; others need a trusted
  // client certificate. Empty: none may without one.
  std::vector<Network> savesFrom = defaultSaveNetworks();
  // Every port asks for a client certificate when set, none required.
  std::optional<ClientCertificatesConfig> clientCertificates;
  // Serves /metrics on 127.0.0.1 when set.
  std::optional<int> adminPort;
  // Standard error when empty.
  std::filesystem::path logFile;
  HistoryConfig history{};
  // For tests only ("announce_extensions": false): answers carry no
  // Lumedra-Extensions header, as an older service's did not.
  bool announceExtensions = true;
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
