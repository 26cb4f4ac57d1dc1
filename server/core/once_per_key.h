#pragma once

// Lets an event through once per period for each key, such as a client's
// address: what one client repeats fills a line a minute, and every client
// still gets its own. Keys whose period has passed are forgotten, and past
// `mostKeys` within one period nothing more is let through, so neither the
// map nor the log grows with the number of clients. Thread-safe.

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace lumedra::service {

class OncePerKey {
public:
  using Clock = std::chrono::steady_clock;

  explicit OncePerKey(std::chrono::seconds period, std::size_t mostKeys = 1000)
      : period_(period), mostKeys_(mostKeys) {}

  // True for a key's first call, then for its first call after each period.
  bool due(const std::string& key, Clock::time_point now = Clock::now());

private:
  void forgetPassed(Clock::time_point now);

  const std::chrono::seconds period_;
  const std::size_t mostKeys_;
  std::mutex mutex_;
  std::map<std::string, Clock::time_point> last_;
};

}  // namespace lumedra::service
