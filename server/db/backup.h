#pragma once

// A consistent copy of a live SQLite database, taken beside the running
// service with SQLite's online backup API; and, for PostgreSQL, the pg_dump
// command line that does the same there.

#include "core/config.h"

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace lumedra::service {

// The copy failed; nothing was left at the target.
class BackupFailed : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The target exists and may not be replaced, or is the live database itself.
class BackupRefused : public ConfigError {
public:
  using ConfigError::ConfigError;
};

struct BackupCopy {
  int schemaVersion = 0;
  std::uintmax_t bytes = 0;
};

// Copies `source` to `target` through a temporary file beside the target,
// checked with integrity_check before it takes the target's name. Saves
// committed before the call are in the copy; the service's writers are not
// held up by it. An existing target is replaced only when `overwrite`.
BackupCopy backupSqlite(const std::filesystem::path& source, const std::filesystem::path& target,
                        bool overwrite);

// pg_dump --format=custom --file=FILE "host=… port=… dbname=… user=…", quoted
// for a POSIX shell, from the entry's connection string: its host, port,
// dbname and user only, so the password never appears.
std::string pgDumpCommand(const DatabaseConfig& database, const std::filesystem::path& file);

}  // namespace lumedra::service
