#include "core/log.h"

#include "core/utc_time.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace lumedra::service {
namespace {

using namespace std::chrono_literals;

// Request lines are written in batches by a thread of the log's own: it
// writes what has gathered, then rests before the next write, so that a busy
// service makes a hundred writes a second instead of one per request, and
// wakes that thread no more often. Events are written at once, after the
// lines that came before them.
constexpr auto kRest = 10ms;

// systemd names the journal stream it gave a service as "device:inode" in
// JOURNAL_STREAM; a process whose standard error went elsewhere inherits the
// variable but not the stream.
bool standardErrorIsJournal() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  struct stat error {};
  if (stream == nullptr || fstat(STDERR_FILENO, &error) != 0) return false;
  return stream == std::to_string(error.st_dev) + ":" + std::to_string(error.st_ino);
}

// With a log file, events still go to the journal when the service runs
// under systemd, where `systemctl status` and journalctl show them beside
// systemd's own lines; request lines go to the file only.
class LogTarget {
public:
  LogTarget() : writer_([this] { writeBatches(); }) {}

  ~LogTarget() {
    {
      const std::lock_guard lock(gathering_);
      stopping_ = true;
    }
    gathered_.notify_one();
    writer_.join();
    writeGathered();
  }

  LogTarget(const LogTarget&) = delete;
  LogTarget& operator=(const LogTarget&) = delete;

  void add(std::string_view line) {
    const std::lock_guard lock(gathering_);
    const bool wake = writerIdle_ && lines_.empty();
    lines_.append(line);
    if (wake) gathered_.notify_one();
  }

  void writeEvent(std::string_view stamp, std::string_view text) {
    const std::lock_guard lock(writing_);
    std::string lines = takeLines();
    lines.append(stamp).append(" ").append(text).append("\n");
    write(lines);
    // The journal stamps its lines itself.
    if (file_ != nullptr && eventsToJournal_) {
      std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    }
  }

  void switchTo(std::FILE* opened, const std::filesystem::path& path) {
    writeGathered();
    const std::lock_guard lock(writing_);
    if (file_ != nullptr) std::fclose(file_);
    file_ = opened;
    path_ = path;
    eventsToJournal_ = standardErrorIsJournal();
  }

  std::filesystem::path path() {
    const std::lock_guard lock(writing_);
    return path_;
  }

private:
  void writeBatches() {
    std::unique_lock lock(gathering_);
    while (!stopping_) {
      writerIdle_ = true;
      gathered_.wait(lock, [this] { return stopping_ || !lines_.empty(); });
      writerIdle_ = false;
      lock.unlock();
      writeGathered();
      lock.lock();
      gathered_.wait_for(lock, kRest, [this] { return stopping_; });
    }
  }

  std::string takeLines() {
    const std::lock_guard lock(gathering_);
    return std::exchange(lines_, {});
  }

  void writeGathered() {
    const std::lock_guard lock(writing_);
    write(takeLines());
  }

  // Under writing_.
  void write(const std::string& lines) {
    if (lines.empty()) return;
    std::FILE* out = file_ != nullptr ? file_ : stderr;
    std::fwrite(lines.data(), 1, lines.size(), out);
    std::fflush(out);
  }

  std::mutex writing_;  // the file and its path, and the order of writes
  std::FILE* file_ = nullptr;  // standard error when null
  std::filesystem::path path_;
  bool eventsToJournal_ = false;

  std::mutex gathering_;
  std::condition_variable gathered_;
  std::string lines_;  // whole lines only: lines of concurrent requests never mix
  bool writerIdle_ = false;
  bool stopping_ = false;
  std::thread writer_;  // last: starts once the rest is there
};

LogTarget& target() {
  static LogTarget log;
  return log;
}

std::string utcTimestamp() { return utcText(std::chrono::system_clock::now()); }

// Every text the log takes passes here: whatever it quotes (a client's
// address, a database's message that may carry a client's text or span
// lines) stays on its line, and a line stays short. Letters are kept as they
// are. Controls are escaped: C0 and DEL as \n, \r, \t or \xHH; C1 and the
// line and paragraph separators U+2028 and U+2029, on which some viewers
// break lines, as \uHHHH. Each byte that is not part of well-formed UTF-8 is
// written as \xHH, so the log stays UTF-8 whatever bytes it is given.
constexpr std::size_t kMostTextBytes = 1024;

// The length of the well-formed UTF-8 letter at the start of `text` (not
// empty), or 0 when its first byte begins none: a stray continuation byte,
// an overlong form, a surrogate, a code point above U+10FFFF or a sequence
// cut short. The second byte's range rules out the first three (Unicode's
// table of well-formed byte sequences).
std::size_t utf8LetterLength(std::string_view text) {
  const auto byte = [text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
    if (lead == 0xED) high = 0x9F;  // surrogates U+D800..U+DFFF
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong below U+10000
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

// Of a well-formed letter of two to four bytes.
char32_t codePoint(std::string_view letter) {
  char32_t point = static_cast<unsigned char>(letter[0]) & (0x7Fu >> letter.size());
  for (std::size_t i = 1; i < letter.size(); ++i) {
    point = (point << 6) | (static_cast<unsigned char>(letter[i]) & 0x3Fu);
  }
  return point;
}

bool isC1OrSeparator(char32_t point) {
  return (point >= 0x80 && point <= 0x9F) || point == 0x2028 || point == 0x2029;
}

void appendSanitised(std::string& safe, std::string_view text) {
  const std::size_t start = safe.size();
  char escaped[12];
  // Letters and escapes are added whole, so a cut never falls inside one.
  for (std::size_t i = 0; i < text.size();) {
    if (safe.size() - start >= kMostTextBytes) {
      safe.append("…(cut, ").append(std::to_string(text.size())).append(" bytes in all)");
      return;
    }
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      if (byte == '\n') {
        safe += "\\n";
      } else if (byte == '\r') {
        safe += "\\r";
      } else if (byte == '\t') {
        safe += "\\t";
      } else if (byte < 0x20 || byte == 0x7F) {
        std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
        safe += escaped;
      } else {
        safe += static_cast<char>(byte);
      }
      ++i;
      continue;
    }
    const std::size_t length = utf8LetterLength(text.substr(i));
    if (length == 0) {
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      safe += escaped;
      ++i;
      continue;
    }
    const std::string_view letter = text.substr(i, length);
    if (const char32_t point = codePoint(letter); isC1OrSeparator(point)) {
      std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(point));
      safe += escaped;
    } else {
      safe += letter;
    }
    i += length;
  }
}

std::string sanitised(std::string_view text) {
  std::string safe;
  safe.reserve(std::min(text.size(), kMostTextBytes) + 16);
  appendSanitised(safe, text);
  return safe;
}

void switchTo(const std::filesystem::path& path) {
  std::FILE* opened = std::fopen(path.c_str(), "a");
  if (opened == nullptr) {
    throw std::runtime_error("cannot open the log file " + path.string() + ": " +
                             std::strerror(errno));
  }
  target().switchTo(opened, path);
}

}  // namespace

void openLogFile(const std::filesystem::path& file) { switchTo(file); }

void reopenLogFile() {
  const std::filesystem::path path = target().path();
  if (!path.empty()) switchTo(path);
}

void logRequest(std::string_view client, std::string_view action, int status,
                std::chrono::microseconds duration) {
  const double millis = static_cast<double>(duration.count()) / 1000.0;
  char durationText[32];
  std::snprintf(durationText, sizeof durationText, "%.3fms", millis);
  // One line a request: made in a buffer each thread keeps, not in new strings.
  thread_local std::string line;
  line.assign(utcTimestamp()).append(" ");
  appendSanitised(line, client);
  line.append(" ");
  appendSanitised(line, action);
  line.append(" ").append(std::to_string(status)).append(" ").append(durationText).append("\n");
  target().add(line);
}

void logEvent(std::string_view text) { target().writeEvent(utcTimestamp(), sanitised(text)); }

}  // namespace lumedra::service
