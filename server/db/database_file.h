#pragma once

// The SQLite file under a store's connections, known by device and inode.
// Open connections keep writing into the file they opened, so a file deleted
// or replaced while the service runs would take every later save with it:
// the store compares the path with that file before it opens a connection,
// on every checkout and after every commit, and refuses the request instead.

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace lumedra::service {

class DatabaseFileReplaced : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class DatabaseFile {
public:
  explicit DatabaseFile(std::filesystem::path path);

  // Throws DatabaseFileReplaced when the path no longer leads to the file the
  // first connection opened (nothing before that first open). Logs the change
  // once, and once more when the file is back.
  void check();
  // After a connection opened: the first one names the file, later ones must
  // have opened the same.
  void opened();
  bool exists() const;
  // Why this process could not write the database: the file, or its folder,
  // where SQLite makes the file and its -wal, -shm and -journal beside it.
  // nullopt when both can be written.
  std::optional<std::string> whyNotWritable() const;

private:
  struct Identity {
    dev_t device;
    ino_t inode;
    bool operator==(const Identity&) const = default;
  };

  // Why the path no longer leads to the expected file; nullopt when it does.
  std::optional<std::string> differenceFrom(const Identity& expected) const;
  std::string described() const;

  const std::filesystem::path path_;
  std::mutex mutex_;
  std::optional<Identity> opened_;
  // Whether the file was found missing: the log says when it goes and when
  // it is back, not on every request.
  std::atomic<bool> lost_{false};
};

}  // namespace lumedra::service
