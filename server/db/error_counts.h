#pragma once

// Database failures by kind, counted for the metrics page:
// "connection" (cannot connect, connection lost), "timeout" (statement or
// lock time-out, no answer in time), "replaced" (SQLite file deleted or
// replaced), "other".

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <map>
#include <string>

namespace lumedra::service {

enum class ErrorKind { Connection, Timeout, Replaced, Other };

// The kind of a failure that did not lose its connection.
ErrorKind kindOf(const std::exception& error);

class ErrorCounts {
public:
  void count(ErrorKind kind);
  // Every kind, those never seen with 0.
  std::map<std::string, std::uint64_t> byName() const;

private:
  std::array<std::atomic<std::uint64_t>, 4> counts_{};
};

}  // namespace lumedra::service
