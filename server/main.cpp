// lumedra-service: the reference delivery-points service.

#include "command_line.h"
#include "config.h"
#include "db/csv_import.h"
#include "db/databases.h"
#include "db/demo_data.h"
#include "http/https_service.h"
#include "http/request_log.h"

#include <soci/soci-backend.h>

#include <csignal>
#include <fstream>
#include <iostream>
#include <pthread.h>

namespace service = lumedra::service;

namespace {

const service::DatabaseConfig& importTarget(const service::ServiceConfig& config,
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

int runImport(const service::CommandLine& line, const service::ServiceConfig& config) {
  std::ifstream in(line.importFile);
  if (!in) throw service::UsageError("cannot open " + line.importFile.string());
  service::Store store(importTarget(config, line.dbHost));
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
            << dataset.operators.size() << " operators and " << dataset.points.size()
            << " points rows from " << line.importFile.string() << "\n";
  return 0;
}

// The stop signals are blocked in every thread and taken by sigwait here, so
// shutdown runs as ordinary code, not inside a signal handler.
sigset_t blockStopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  return signals;
}

int runService(const service::CommandLine& line, const service::ServiceConfig& config) {
  const sigset_t stopSignals = blockStopSignals();
  const service::Databases databases(config.databases);
  if (line.demo) databases.seedEmpty(service::demoDataset());
  service::HttpsService https({config.certificate, config.privateKey}, databases,
                              config.threads);
  for (const int port : config.ports) {
    const int bound = https.bind(config.listenAddress, port);
    service::logEvent("listening on https://" + config.listenAddress + ":" +
                      std::to_string(bound));
  }
  https.start();
  int signal = 0;
  sigwait(&stopSignals, &signal);
  service::logEvent(std::string("stopping on ") + (signal == SIGINT ? "SIGINT" : "SIGTERM"));
  https.stop();
  service::logEvent("stopped");
  return 0;
}

int run(const std::vector<std::string>& arguments) {
  const service::CommandLine line = service::parseCommandLine(arguments);
  if (line.mode == service::CommandLine::Mode::Help) {
    std::cout << service::kUsage;
    return 0;
  }
  const service::ServiceConfig config = service::loadConfig(line.config);
  return line.mode == service::CommandLine::Mode::Import ? runImport(line, config)
                                                          : runService(line, config);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const service::UsageError& error) {
    std::cerr << "lumedra-service: " << error.what() << "\n" << service::kUsage;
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
