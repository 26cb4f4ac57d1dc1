// lumedra-service: the reference delivery-points service.

#include "command_line.h"
#include "core/config.h"
#include "core/log.h"
#include "db/backup.h"
#include "db/csv_import.h"
#include "db/database_errors.h"
#include "db/database_file.h"
#include "db/demo_data.h"
#include "db/goal_changes.h"
#include "db/schema.h"
#include "db/store.h"
#include "http/https_service.h"
#include "http/listener.h"
#include "http/tls_context.h"

#include <boost/asio/ip/address.hpp>
#include <soci/soci-backend.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <pthread.h>
#include <sys/resource.h>

namespace service = lumedra::service;

namespace {

const service::DatabaseConfig& targetDatabase(const service::ServiceConfig& config,
                                            const std::string& dbHost) {
  if (!dbHost.empty()) {
    const auto found = config.databases.find(dbHost);
    if (found == config.databases.end()) {
      throw service::UsageError("no database \"" + dbHost + "\" in the configuration");
    }
    return found->second;
  }
  if (config.databases.size() != 1) {
    throw service::UsageError("the configuration has several databases: name one with --db-host");
  }
  return config.databases.begin()->second;
}

// The db_host of the database a command works on, once targetDatabase found it.
std::string targetName(const service::ServiceConfig& config, const std::string& dbHost) {
  return dbHost.empty() ? config.databases.begin()->first : dbHost;
}

int runImport(const service::CommandLine& line, const service::ServiceConfig& config) {
  std::ifstream in(line.importFile);
  if (!in) throw service::UsageError("cannot open " + line.importFile.string());
  service::Store store(targetDatabase(config, line.dbHost));
  service::Dataset dataset;
  try {
    dataset = service::parseImport(in);
    store.load(dataset);
  } catch (const service::ImportError& error) {
    std::cerr << "lumedra-service: nothing imported; bad lines in " << line.importFile.string()
              << ":\n" << error.what();
    return 1;
  } catch (const service::LoadError& error) {
    std::cerr << "lumedra-service: nothing imported; " << error.what() << "\n";
    return 1;
  }
  std::cout << "imported " << dataset.branches.size() << " branches, "
            << dataset.operators.size() << " operators, " << dataset.points.size()
            << " points rows and " << dataset.history.size() << " history rows from "
            << line.importFile.string() << "\n";
  return 0;
}

// A report: the database is opened read-only and never made, migrated or
// checkpointed.
int runGoalChanges(const service::CommandLine& line, const service::ServiceConfig& config) {
  service::DatabaseConfig database = targetDatabase(config, line.dbHost);
  database.use = service::DatabaseUse::Report;
  if (database.backend == service::Backend::Sqlite &&
      !service::DatabaseFile(database.target).exists()) {
    throw service::ConfigError("database \"" + targetName(config, line.dbHost) +
                               "\": there is no file " + database.target + " to read");
  }
  service::Store store(database);
  service::writeGoalChangesCsv(std::cout, store.goalChanges({line.branch, line.since}));
  return 0;
}

int runBackup(const service::CommandLine& line, const service::ServiceConfig& config) {
  const service::DatabaseConfig& database = targetDatabase(config, line.dbHost);
  const std::string name = targetName(config, line.dbHost);
  if (database.backend == service::Backend::Postgresql) {
    std::cerr << "lumedra-service: database \"" << name
              << "\" is PostgreSQL: back it up with pg_dump (the password through PGPASSWORD "
                 "or ~/.pgpass), restore with pg_restore:\n  "
              << service::pgDumpCommand(database, line.backupFile) << "\n";
    return 2;
  }
  const service::BackupCopy copy =
      service::backupSqlite(database.target, line.backupFile, line.force);
  std::cout << "backed up database \"" << name << "\" (" << database.target << ") to "
            << line.backupFile.string() << ": schema version " << copy.schemaVersion << ", "
            << copy.bytes << " bytes\n";
  return 0;
}

// The signals are blocked in every thread and taken by sigwait here, so they
// are handled as ordinary code, not inside a signal handler.
sigset_t blockSignals() {
  std::signal(SIGPIPE, SIG_IGN);
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  return signals;
}

std::string limitText(rlim_t limit) {
  return limit == RLIM_INFINITY ? "unlimited" : std::to_string(limit);
}

// Every connection is a file descriptor: the soft limit goes up to the hard
// one when it is lower (the packaged unit sets both, so there it is not
// called: its system call filter refuses it). Returns what the log is to
// say once the service starts: the limit in force, a refusal, and a warning
// when the limit is less than max_connections needs.
std::vector<std::string> raiseOpenFileLimit(std::size_t maxConnections) {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) {
    return {std::string("cannot read the open-file limit: ") + std::strerror(errno)};
  }
  std::vector<std::string> said;
  if (files.rlim_cur < files.rlim_max) {
    rlimit raised = files;
    raised.rlim_cur = files.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
      files = raised;
    } else {
      said.push_back("raising the open-file limit to " + limitText(raised.rlim_cur) +
                     " was refused: " + std::strerror(errno));
    }
  }
  said.push_back("open-file limit: " + limitText(files.rlim_cur));
  // Log file, listeners, database connections and the like.
  constexpr rlim_t kOwnFiles = 256;
  if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur < maxConnections + kOwnFiles) {
    said.push_back("the open-file limit (" + limitText(files.rlim_cur) +
                   ") is below max_connections (" + std::to_string(maxConnections) +
                   ") plus the service's own files: connections past it wait or fail");
  }
  return said;
}

void openLogFile(const std::filesystem::path& file) {
  try {
    service::openLogFile(file);
  } catch (const std::exception& error) {
    throw service::ConfigError(std::string("\"log_file\": ") + error.what());
  }
}

std::string urlHost(const std::string& address) {
  return address.find(':') == std::string::npos ? address : "[" + address + "]";
}

// "::" leaves the IPv4 addresses to sockets of their own when any is listed.
bool listsIpv4(const std::vector<std::string>& addresses) {
  return std::any_of(addresses.begin(), addresses.end(), [](const std::string& listed) {
    boost::system::error_code notIp;
    return boost::asio::ip::make_address(listed, notIp).is_v4() && !notIp;
  });
}

// Binds every configured address and port; the addresses it listens on, to
// log once the service serves.
std::vector<std::string> listenEverywhere(const service::ServiceConfig& config,
                                          service::HttpsService& https) {
  std::vector<std::string> listening;
  const bool ipv6Loopback = service::hasIpv6Loopback();
  const bool ipv4Listed = listsIpv4(config.listenAddresses);
  for (const std::string& address : config.listenAddresses) {
    if (address == "::1" && !ipv6Loopback) {
      service::logEvent("no IPv6 loopback on this machine: not listening on ::1");
      continue;
    }
    for (const int port : config.ports) {
      const int bound = https.bind(address, port, ipv4Listed);
      listening.push_back("listening on https://" + urlHost(address) + ":" + std::to_string(bound));
    }
  }
  if (config.adminPort) {
    const int bound = https.bindAdmin(*config.adminPort);
    listening.push_back("metrics on http://127.0.0.1:" + std::to_string(bound) + "/metrics");
  }
  return listening;
}

// SIGHUP: log rotation or a renewed certificate. Returns the stop signal.
int serveUntilStopped(const sigset_t& signals, service::HttpsService& https) {
  for (;;) {
    int signal = 0;
    sigwait(&signals, &signal);
    if (signal != SIGHUP) return signal;
    try {
      service::reopenLogFile();
    } catch (const std::exception& error) {
      service::logEvent(std::string("log file kept: ") + error.what());
    }
    https.reloadTls();
  }
}

int runService(const service::CommandLine& line, const service::ServiceConfig& config) {
  const sigset_t signals = blockSignals();
  if (!config.logFile.empty()) openLogFile(config.logFile);
  const std::vector<std::string> fileLimit = raiseOpenFileLimit(config.maxConnections);
  service::HttpsService https(config, {}, {},
                              line.demo ? std::optional(service::demoDataset()) : std::nullopt);
  for (const std::string& listening : listenEverywhere(config, https)) service::logEvent(listening);
  for (const std::string& said : fileLimit) service::logEvent(said);
  https.start();
  const int signal = serveUntilStopped(signals, https);
  service::logEvent(std::string("stopping on ") + (signal == SIGINT ? "SIGINT" : "SIGTERM"));
  https.stop();
  service::logEvent("stopped");
  return 0;
}

// The service with its databases open, for --check: a database that cannot
// even be opened is a configuration fault.
std::unique_ptr<service::HttpsService> openDatabases(const service::ServiceConfig& config) {
  try {
    return std::make_unique<service::HttpsService>(config);
  } catch (const service::ConfigError&) {
    throw;
  } catch (const std::exception& error) {
    throw service::ConfigError(std::string("databases: ") + error.what());
  }
}

// What a start would do to a database's schema.
std::string schemaStep(const std::string& dbHost, int found) {
  const std::string current = std::to_string(service::kSchemaVersion);
  return "database \"" + dbHost + "\": schema " +
         (found == service::kSchemaVersion ? current
                                           : std::to_string(found) + " → " + current + " at start");
}

// A SQLite file that a start would make: --check opens nothing there (even a
// read-only open would need the file), it asks only whether the folder takes
// it.
bool newSqliteFile(const std::string& dbHost, const service::DatabaseConfig& database) {
  if (database.backend != service::Backend::Sqlite) return false;
  const service::DatabaseFile file(database.target);
  if (file.exists()) return false;
  if (const auto why = file.whyNotWritable()) {
    throw service::DatabaseNotWritable("database \"" + dbHost + "\" cannot be written: " + *why);
  }
  return true;
}

// What a start would check, without serving: certificate and key, the log
// file, every database answering and writable, every address and port free
// to listen on; and what it would do to each database's schema. Every
// database is opened read-only: the schema steps are the start's to take.
int runCheck(const service::ServiceConfig& given) {
  service::ServiceConfig config = given;
  std::map<std::string, std::string> steps;  // by db_host
  for (auto entry = config.databases.begin(); entry != config.databases.end();) {
    entry->second.use = service::DatabaseUse::Check;
    if (!newSqliteFile(entry->first, entry->second)) {
      ++entry;
      continue;
    }
    steps[entry->first] = schemaStep(entry->first, 0);
    entry = config.databases.erase(entry);
  }
  const service::TlsContext tls({config.certificate, config.privateKey});
  if (!config.logFile.empty()) {
    std::ofstream log(config.logFile, std::ios::app);
    if (!log) throw service::ConfigError("\"log_file\": cannot open " + config.logFile.string());
  }
  std::vector<service::Databases::Failure> failing;
  {
    // Bound, never started: the ports are free again at the end of the block.
    const std::unique_ptr<service::HttpsService> https = openDatabases(config);
    failing = https->databases().failing(std::chrono::seconds(2));
    for (const auto& entry : config.databases) {
      const int found = https->databases().find(entry.first)->store->schemaVersionFound();
      if (found >= 0) steps[entry.first] = schemaStep(entry.first, found);  // else reported below
    }
    listenEverywhere(config, *https);
  }
  if (!failing.empty()) {
    std::string names;
    for (const auto& failure : failing) {
      names += (names.empty() ? "\"" : ", \"") + failure.dbHost + "\" (" + failure.cause + ")";
    }
    throw service::ConfigError("databases not answering: " + names);
  }
  for (const auto& entry : steps) std::cout << entry.second << "\n";
  std::cout << "configuration good: certificate, key, ports and " << given.databases.size()
            << " database(s) checked\n";
  return 0;
}

int run(const std::vector<std::string>& arguments) {
  const service::CommandLine line = service::parseCommandLine(arguments);
  if (line.mode == service::CommandLine::Mode::Help) {
    std::cout << service::kUsage;
    return 0;
  }
  const service::ServiceConfig config = service::loadConfig(line.config);
  if (line.mode == service::CommandLine::Mode::Import) return runImport(line, config);
  if (line.mode == service::CommandLine::Mode::GoalChanges) return runGoalChanges(line, config);
  if (line.mode == service::CommandLine::Mode::Backup) return runBackup(line, config);
  if (line.mode == service::CommandLine::Mode::Check) return runCheck(config);
  return runService(line, config);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const service::UsageError& error) {
    std::cerr << "lumedra-service: " << error.what() << "\n" << service::kUsage;
    return 2;
  } catch (const service::ConfigError& error) {
    std::cerr << "lumedra-service: " << error.what() << "\n";
    return 2;
  } catch (const soci::soci_error& error) {
    // SOCI's messages name the failing statement or server, not the password.
    std::cerr << "lumedra-service: database: " << error.get_error_message() << "\n";
    return 1;
  } catch (const std::exception& error) {
    std::cerr << "lumedra-service: " << error.what() << "\n";
    return 1;
  }
}
