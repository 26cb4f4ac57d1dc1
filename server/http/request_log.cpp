#include "http/request_log.h"

#include <cstdio>
#include <ctime>
#include <string>

namespace lumedra::service {
namespace {

std::string utcTimestamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  return std::string(text, length) + "." + std::to_string(1000 + millis).substr(1) + "Z";
}

// One write per line keeps lines of concurrent requests whole.
void writeLine(const std::string& line) { std::fputs(line.c_str(), stderr); }

}  // namespace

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
