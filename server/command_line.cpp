/*
 * Turns the argument list into a CommandLine, or throws UsageError with the reason. The first
 * argument may choose a command, which for import and backup takes its file from the second; a
 * loop then reads the options and refuses those that belong to another mode. The loop and
 * valueAfter share one index, so an option's value is never read as an option itself. Whether a
 * configuration was given is tested last, and not at all for help.
 */
#include "command_line.h"

#include "core/utc_time.h"

namespace lumedra::service {

// The extern declaration in command_line.h gives this constant external linkage; without that
// include a const at namespace scope would stay local to this file.
const char* const kUsage =
    "usage: lumedra-service --config FILE.json [--demo]\n"
    "       lumedra-service --check --config FILE.json\n"
    "       lumedra-service import FILE.csv --config FILE.json [--db-host NAME]\n"
    "       lumedra-service goal-changes --config FILE.json [--db-host NAME] [--branch CODE]\n"
    "                       [--since TIME]\n"
    "       lumedra-service backup FILE --config FILE.json [--db-host NAME] [--force]\n"
    "  --demo     seed demo data into every configured database that is empty\n"
    "  --check    check the configuration, certificate, key and databases, then exit\n"
    "             (0: all good, 2: the reason is printed)\n"
    "  --db-host  the configured database to work on (needed when several are)\n"
    "goal-changes prints the record of goal changes, oldest first, as CSV;\n"
    "  --since takes a time in ISO 8601, UTC unless it gives Z or an offset:\n"
    "  2026-12-01, 2026-12-01T08:30, 2026-12-01T08:30:00.250Z, 2026-12-01T09:30+01:00\n"
    "backup copies a SQLite database, also while the service runs, to FILE; --force\n"
    "  replaces an existing FILE. For PostgreSQL it prints the pg_dump command.\n"
    "Signals: SIGHUP reopens the log file and reads certificate and key again;\n"
    "SIGTERM or SIGINT stops after the requests under way.\n";

namespace {

// Leaves `at` on the value, and the caller's ++at then steps past it: for {"--config", "a.json",
// "--demo"}, `at` goes from 0 to 1 here and the loop goes on at 2.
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
  } else if (!arguments.empty() && arguments[0] == "goal-changes") {
    line.mode = CommandLine::Mode::GoalChanges;
    at = 1;
  } else if (!arguments.empty() && arguments[0] == "backup") {
    // Stops "backup --force --config FILE.json" from taking "--force" as the name of the copy.
    if (arguments.size() < 2 || arguments[1].starts_with("--")) {
      throw UsageError("backup needs the file to write");
    }
    line.mode = CommandLine::Mode::Backup;
    line.backupFile = arguments[1];
    at = 2;
  }
  // Can be settled before the loop: the loop changes the mode only from Serve to Check or on its
  // way out with Help, and none of these works on one database.
  const bool onDatabase = line.mode == CommandLine::Mode::Import ||
                          line.mode == CommandLine::Mode::GoalChanges ||
                          line.mode == CommandLine::Mode::Backup;
  for (; at < arguments.size(); ++at) {
    const std::string& argument = arguments[at];
    if (argument == "--config") {
      line.config = valueAfter(arguments, at);
    } else if (argument == "--demo" && line.mode == CommandLine::Mode::Serve) {
      line.demo = true;
    } else if (argument == "--check" && line.mode == CommandLine::Mode::Serve && !line.demo) {
      // From here on --demo fails its test for Serve, and the test of line.demo above covers the
      // other order, so the two are refused together either way round.
      line.mode = CommandLine::Mode::Check;
    } else if (argument == "--db-host" && onDatabase) {
      line.dbHost = valueAfter(arguments, at);
    } else if (argument == "--force" && line.mode == CommandLine::Mode::Backup) {
      line.force = true;
    } else if (argument == "--branch" && line.mode == CommandLine::Mode::GoalChanges) {
      line.branch = valueAfter(arguments, at);
    } else if (argument == "--since" && line.mode == CommandLine::Mode::GoalChanges) {
      const std::string since = valueAfter(arguments, at);
      // A time that does not parse has to be an error: an empty `since` means all rows.
      line.since = parseTime(since);
      if (!line.since) {
        throw UsageError("--since takes a time such as 2026-12-01T08:30:00Z, not \"" + since +
                         "\"");
      }
    } else if (argument == "--help" || argument == "-h") {
      // Returns at once, so help needs no --config and later arguments go unread; a wrong argument
      // before it still throws.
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
