/*
 * Writes time-stamped lines to one process-wide target, standard error until openLogFile() names a
 * file. logRequest() and logEvent() build the complete line first and pass it to writeLine(),
 * which shares the target's mutex with switchTo(), so a file is never closed under a line being
 * written. reopenLogFile() opens the same path again, which starts a new file once the old one has
 * been renamed.
 */
#include "http/request_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <stdexcept>
#include <string>

namespace lumedra::service {
namespace {

struct LogTarget {
  std::mutex mutex;
  std::FILE* file = nullptr;  // standard error when null
  std::filesystem::path path;
};

LogTarget& target() {
  static LogTarget log;
  return log;
}

std::string utcTimestamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  // Adding 1000 and dropping the first digit keeps the leading zeros: 7 ms becomes 1007, then 007.
  return std::string(text, length) + "." + std::to_string(1000 + millis).substr(1) + "Z";
}

// Whole lines under the lock: lines of concurrent requests never mix.
void writeLine(const std::string& line) {
  LogTarget& log = target();
  const std::lock_guard lock(log.mutex);
  std::FILE* out = log.file != nullptr ? log.file : stderr;
  std::fputs(line.c_str(), out);
  std::fflush(out);
}

void switchTo(const std::filesystem::path& path) {
  // Opened before the old file is let go, so a failure throws with logging still going where it
  // did.
  std::FILE* opened = std::fopen(path.c_str(), "a");
  if (opened == nullptr) {
    throw std::runtime_error("cannot open the log file " + path.string() + ": " +
                             std::strerror(errno));
  }
  LogTarget& log = target();
  const std::lock_guard lock(log.mutex);
  if (log.file != nullptr) std::fclose(log.file);
  log.file = opened;
  log.path = path;
}

}  // namespace

void openLogFile(const std::filesystem::path& file) { switchTo(file); }

void reopenLogFile() {
  std::filesystem::path path;
  {
    // The lock ends with this block: switchTo() takes the same mutex, which cannot be locked twice
    // by one thread.
    LogTarget& log = target();
    const std::lock_guard lock(log.mutex);
    path = log.path;
  }
  if (!path.empty()) switchTo(path);
}

void logRequest(std::string_view client, std::string_view action, int status,
                std::chrono::microseconds duration) {
  const double millis = static_cast<double>(duration.count()) / 1000.0;
  char durationText[32];
  std::snprintf(durationText, sizeof durationText, "%.3fms", millis);
  writeLine(utcTimestamp() + " " + std::string(client) + " " + std::string(action) + " " +
            std::to_string(status) + " " + durationText + "\n");
}

void logEvent(std::string_view text) { writeLine(utcTimestamp() + " " + std::string(text) + "\n"); }

}  // namespace lumedra::service
