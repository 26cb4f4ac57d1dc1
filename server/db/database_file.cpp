/*
 * Remembers the device and inode found at a path and compares them with a fresh stat later, so
 * another file under the same name is noticed. opened() records the identity once; from then on
 * check() throws while the path differs and passes again when the same file is back. The mutex
 * guards the identity, and the atomic flag guards the logging.
 */
#include "db/database_file.h"

#include "core/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace lumedra::service {

DatabaseFile::DatabaseFile(std::filesystem::path path) : path_(std::move(path)) {}

void DatabaseFile::check() {
  std::optional<Identity> expected;
  {
    // Copied under the lock so that the stat below runs without holding up other threads.
    const std::lock_guard lock(mutex_);
    expected = opened_;
  }
  if (!expected) return;
  const std::optional<std::string> problem = differenceFrom(*expected);
  // Texts are made only when something changed: this runs for every request.
  if (!problem) {
    // exchange returns the previous value, so of several threads noticing the change together only
    // one logs it.
    if (lost_.exchange(false)) logEvent("the database file " + path_.string() + " is back");
    return;
  }
  if (!lost_.exchange(true)) logEvent(*problem);
  throw DatabaseFileReplaced(*problem +
                             "; its requests fail until it is put back or the service restarted");
}

void DatabaseFile::opened() {
  {
    const std::lock_guard lock(mutex_);
    struct stat now {};
    // If this first stat fails, no identity is kept, check() lets requests pass, and the next
    // opened() tries again.
    if (!opened_ && ::stat(path_.c_str(), &now) == 0) {
      opened_ = Identity{now.st_dev, now.st_ino};
      return;
    }
  }
  // Called after the lock is released: check() takes the same mutex, which is not recursive.
  check();
}

namespace {

// With the process's effective user, as the open itself will be.
std::optional<std::string> accessRefused(const std::filesystem::path& path, int mode) {
  if (::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0) return std::nullopt;
  return std::string(std::strerror(errno));
}

}  // namespace

bool DatabaseFile::exists() const {
  std::error_code unknown;
  return std::filesystem::exists(path_, unknown);
}

std::optional<std::string> DatabaseFile::whyNotWritable() const {
  if (exists()) {
    if (const auto why = accessRefused(path_, W_OK)) return path_.string() + ": " + *why;
  }
  // A bare "data.db" has no parent path and lies in the current folder.
  const std::filesystem::path folder = path_.has_parent_path() ? path_.parent_path() : ".";
  if (const auto why = accessRefused(folder, W_OK | X_OK)) {
    return "its folder " + folder.string() + ": " + *why +
           " (SQLite makes its -wal, -shm and -journal files there)";
  }
  return std::nullopt;
}

std::optional<std::string> DatabaseFile::differenceFrom(const Identity& expected) const {
  struct stat now {};
  if (::stat(path_.c_str(), &now) != 0) {
    // Saved at once, since building the message strings may change errno.
    const int error = errno;
    if (error == ENOENT) return described() + " was deleted while the service was running";
    return "cannot check " + described() + ": " + std::strerror(error);
  }
  if (Identity{now.st_dev, now.st_ino} == expected) return std::nullopt;
  return described() + " was replaced while the service was running";
}

std::string DatabaseFile::described() const { return "the database file " + path_.string(); }

}  // namespace lumedra::service
