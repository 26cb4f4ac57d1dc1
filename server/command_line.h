#pragma once

// The service's command line:
//   lumedra-service --config FILE.json [--demo]
//   lumedra-service --check --config FILE.json
//   lumedra-service import FILE.csv --config FILE.json [--db-host NAME]
//   lumedra-service goal-changes --config FILE.json [--db-host NAME] [--branch CODE]
//                   [--since TIME]
//   lumedra-service backup FILE --config FILE.json [--db-host NAME] [--force]

#include "core/utc_time.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumedra::service {

class UsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct CommandLine {
  enum class Mode { Serve, Check, Import, GoalChanges, Backup, Help };
  Mode mode = Mode::Serve;
  std::filesystem::path config;
  bool demo = false;
  std::filesystem::path importFile;
  std::string dbHost;  // which configured database a command works on
  // goal-changes: which rows; empty for all.
  std::string branch;
  std::optional<UtcTime> since;
  // backup: where the copy goes, and whether it may replace a file there.
  std::filesystem::path backupFile;
  bool force = false;
};

CommandLine parseCommandLine(const std::vector<std::string>& arguments);

extern const char* const kUsage;

}  // namespace lumedra::service
