#pragma once

// The service's command line:
//   lumedra-service --config FILE.json [--demo]
//   lumedra-service --check --config FILE.json
//   lumedra-service import FILE.csv --config FILE.json [--db-host NAME]

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumedra::service {

class UsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct CommandLine {
  enum class Mode { Serve, Check, Import, Help };
  Mode mode = Mode::Serve;
  std::filesystem::path config;
  bool demo = false;
  std::filesystem::path importFile;
  std::string dbHost;  // which configured database an import goes to
};

CommandLine parseCommandLine(const std::vector<std::string>& arguments);

extern const char* const kUsage;

}  // namespace lumedra::service
