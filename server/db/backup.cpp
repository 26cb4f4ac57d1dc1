#include "db/backup.h"

#include "core/text.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

namespace lumedra::service {
namespace {

// The copy's single step waits this long in all for a read snapshot of the
// source (a checkpoint or a recovery may hold it for a moment), then fails.
constexpr auto kBusyPatience = std::chrono::seconds(30);
constexpr auto kBusyPause = std::chrono::milliseconds(10);

class SqliteHandle {
public:
  SqliteHandle(const std::filesystem::path& file, int flags) {
    // The handle comes back also when the open fails: it holds the reason,
    // and the destructor will not run to close it.
    if (sqlite3_open_v2(file.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      const std::string why = sqlite3_errmsg(db_);
      sqlite3_close_v2(db_);
      throw BackupFailed("cannot open " + file.string() + ": " + why);
    }
  }
  ~SqliteHandle() { sqlite3_close_v2(db_); }
  SqliteHandle(const SqliteHandle&) = delete;
  SqliteHandle& operator=(const SqliteHandle&) = delete;

  sqlite3* get() const { return db_; }

  // The first column of every row.
  std::vector<std::string> rows(const char* statement) {
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v2(db_, statement, -1, &prepared, nullptr) != SQLITE_OK) {
      throw BackupFailed(std::string(statement) + ": " + sqlite3_errmsg(db_));
    }
    std::vector<std::string> found;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(prepared)) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(prepared, 0);
      found.emplace_back(text == nullptr ? "" : reinterpret_cast<const char*>(text));
    }
    sqlite3_finalize(prepared);
    if (step != SQLITE_DONE) {
      throw BackupFailed(std::string(statement) + ": " + sqlite3_errmsg(db_));
    }
    return found;
  }

private:
  sqlite3* db_ = nullptr;
};

BackupRefused alreadyExists(const std::filesystem::path& target) {
  return BackupRefused(target.string() + " already exists (--force replaces it)");
}

// The files SQLite keeps beside a database file.
constexpr std::array<const char*, 3> kBesideFiles = {"-wal", "-shm", "-journal"};

// The temporary copy and the files SQLite may keep beside it: gone when the
// backup fails, and harmlessly absent after the rename.
class TemporaryCopy {
public:
  explicit TemporaryCopy(std::filesystem::path file) : file_(std::move(file)) { removeAll(); }
  ~TemporaryCopy() { removeAll(); }
  TemporaryCopy(const TemporaryCopy&) = delete;
  TemporaryCopy& operator=(const TemporaryCopy&) = delete;

  const std::filesystem::path& file() const { return file_; }

private:
  void removeAll() const {
    std::error_code ignored;
    std::filesystem::remove(file_, ignored);
    for (const char* suffix : kBesideFiles) {
      std::filesystem::remove(file_.string() + suffix, ignored);
    }
  }

  std::filesystem::path file_;
};

// The copy is taken in one step of every page (-1) rather than in slices.
// The service keeps its database in WAL mode, where a reader never blocks a
// writer: one step reads one snapshot throughout, so it holds exactly the
// commits before it began, and no concurrent save can make SQLite start it
// over (slices restart on every write by another connection, and under
// steady saves may never end). The cost is the WAL growing while it runs;
// on a rollback-journal file, which the service never leaves, writers would
// wait for the copy instead.
void copyPages(SqliteHandle& from, SqliteHandle& to, const std::filesystem::path& source) {
  sqlite3_backup* backup = sqlite3_backup_init(to.get(), "main", from.get(), "main");
  if (backup == nullptr) {
    throw BackupFailed("cannot copy " + source.string() + ": " + sqlite3_errmsg(to.get()));
  }
  const auto giveUp = std::chrono::steady_clock::now() + kBusyPatience;
  int step = SQLITE_OK;
  while ((step = sqlite3_backup_step(backup, -1)) == SQLITE_BUSY || step == SQLITE_LOCKED) {
    if (std::chrono::steady_clock::now() >= giveUp) break;
    std::this_thread::sleep_for(kBusyPause);
  }
  const int finished = sqlite3_backup_finish(backup);
  if (step != SQLITE_DONE) {
    throw BackupFailed("copying " + source.string() + ": " + sqlite3_errstr(step));
  }
  if (finished != SQLITE_OK) {
    throw BackupFailed("copying " + source.string() + ": " + sqlite3_errmsg(to.get()));
  }
}

void syncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The copy takes its name alone: a -wal or -journal left beside the target
// by a database of that name before (a process that ended without a
// checkpoint) would be read into the copy when it is next opened, pages of
// another database over its own. Its own -wal was folded into it when its
// last connection closed; one still there would not follow it to its name.
void removeLeftovers(const std::filesystem::path& copy, const std::filesystem::path& target) {
  std::error_code unknown;
  if (std::filesystem::exists(copy.string() + "-wal", unknown)) {
    throw BackupFailed("the copy's WAL was not folded into it at its close");
  }
  for (const char* suffix : kBesideFiles) {
    const std::filesystem::path leftover = target.string() + suffix;
    std::error_code error;
    std::filesystem::remove(leftover, error);
    if (error) {
      throw BackupFailed("cannot remove " + leftover.string() + ", left beside the target: " +
                         error.message());
    }
  }
}

// Without overwrite, link() refuses an existing target even when one
// appeared while the copy was made.
void putInPlace(const std::filesystem::path& copy, const std::filesystem::path& target,
                bool overwrite) {
  std::error_code unknown;
  if (!overwrite && std::filesystem::exists(target, unknown)) {
    throw alreadyExists(target);
  }
  removeLeftovers(copy, target);
  if (overwrite) {
    std::error_code error;
    std::filesystem::rename(copy, target, error);
    if (error) {
      throw BackupFailed("cannot rename the copy to " + target.string() + ": " + error.message());
    }
  } else if (::link(copy.c_str(), target.c_str()) != 0) {
    const int error = errno;
    if (error == EEXIST) {
      throw alreadyExists(target);
    }
    throw BackupFailed("cannot name the copy " + target.string() + ": " + std::strerror(error));
  }
  syncFolder(target.parent_path());
}

std::string conninfoValue(const std::string& value) {
  const bool plain = !value.empty() && value.find_first_of(" '\\") == std::string::npos;
  if (plain) return value;
  std::string quoted = "'";
  for (const char c : value) {
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

// Double quotes where nothing inside is special to the shell, single quotes
// otherwise.
std::string shellWord(const std::string& text) {
  if (text.find_first_of("\"$`\\!") == std::string::npos) return '"' + text + '"';
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

BackupCopy backupSqlite(const std::filesystem::path& source, const std::filesystem::path& target,
                        bool overwrite) {
  std::error_code ignored;
  if (std::filesystem::equivalent(source, target, ignored)) {
    throw BackupRefused(target.string() + " is the live database itself");
  }
  if (!overwrite && std::filesystem::exists(target, ignored)) {
    throw alreadyExists(target);
  }
  const std::string partial = ".partial-" + std::to_string(::getpid());
  const TemporaryCopy temporary(target.parent_path() / (target.filename().string() + partial));
  BackupCopy copy;
  {
    SqliteHandle from(source, SQLITE_OPEN_READONLY);
    SqliteHandle to(temporary.file(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    to.rows("PRAGMA synchronous = FULL");
    copyPages(from, to, source);
    // As the service would set it on its first connection, and a backup
    // served as it is must behave like the live file.
    if (to.rows("PRAGMA journal_mode = WAL") != std::vector<std::string>{"wal"}) {
      throw BackupFailed("the copy of " + source.string() + " refused the WAL journal");
    }
    const std::vector<std::string> verdict = to.rows("PRAGMA integrity_check");
    if (verdict != std::vector<std::string>{"ok"}) {
      throw BackupFailed("the copy of " + source.string() + " fails integrity_check: " +
                         (verdict.empty() ? std::string("no answer") : verdict.front()));
    }
    copy.schemaVersion = std::stoi(to.rows("PRAGMA user_version").at(0));
  }  // The last connection's close checkpoints the copy and removes its -wal.
  copy.bytes = std::filesystem::file_size(temporary.file());
  putInPlace(temporary.file(), target, overwrite);
  return copy;
}

std::string pgDumpCommand(const DatabaseConfig& database, const std::filesystem::path& file) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(database.target.c_str(), &error);
  if (options == nullptr) {
    const std::string why = error == nullptr ? "out of memory" : oneLine(error);
    PQfreemem(error);
    throw ConfigError("the PostgreSQL connection string cannot be read: " + why);
  }
  std::string conninfo;
  for (const char* key : {"host", "port", "dbname", "user"}) {
    for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
      if (std::strcmp(option->keyword, key) != 0 || option->val == nullptr) continue;
      if (!conninfo.empty()) conninfo += ' ';
      conninfo += std::string(key) + "=" + conninfoValue(option->val);
    }
  }
  PQconninfoFree(options);
  return "pg_dump --format=custom --file=" + shellWord(file.string()) + " " + shellWord(conninfo);
}

}  // namespace lumedra::service
