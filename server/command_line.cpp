#include "command_line.h"

namespace lumedra::service {

const char* const kUsage =
    "usage: lumedra-service --config FILE.json [--demo]\n"
    "       lumedra-service --check --config FILE.json\n"
    "       lumedra-service import FILE.csv --config FILE.json [--db-host NAME]\n"
    "  --demo     seed demo data into every configured database that is empty\n"
    "  --check    check the configuration, certificate, key and databases, then exit\n"
    "             (0: all good, 2: the reason is printed)\n"
    "  --db-host  the configured database to import into (needed when several are)\n"
    "Signals: SIGHUP reopens the log file and reads certificate and key again;\n"
    "SIGTERM or SIGINT stops after the requests under way.\n";

namespace {

std::string valueAfter(const std::vector<std::string>& arguments, std::size_t& at) {
  if (at + 1 >= arguments.size()) throw UsageError(arguments[at] + " needs a value");
  return arguments[++at];
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  std::size_t at = 0;
  if (!arguments.empty() && arguments[0] == "import") {
    if (arguments.size() < 2) throw UsageError("import needs a CSV file");
    line.mode = CommandLine::Mode::Import;
    line.importFile = arguments[1];
    at = 2;
  }
  for (; at < arguments.size(); ++at) {
    const std::string& argument = arguments[at];
    if (argument == "--config") {
      line.config = valueAfter(arguments, at);
    } else if (argument == "--demo" && line.mode == CommandLine::Mode::Serve) {
      line.demo = true;
    } else if (argument == "--check" && line.mode == CommandLine::Mode::Serve && !line.demo) {
      line.mode = CommandLine::Mode::Check;
    } else if (argument == "--db-host" && line.mode == CommandLine::Mode::Import) {
      line.dbHost = valueAfter(arguments, at);
    } else if (argument == "--help" || argument == "-h") {
      line.mode = CommandLine::Mode::Help;
      return line;
    } else {
      throw UsageError("unexpected argument: " + argument);
    }
  }
  if (line.config.empty()) throw UsageError("--config FILE.json is required");
  return line;
}

}  // namespace lumedra::service
