#pragma once

// Lets a repeated event through once per period, so that a condition that
// lasts (connections refused at the limit, accept failing for want of file
// descriptors) fills one log line a minute, not one per connection.
// Thread-safe.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>

namespace lumedra::service {

class OncePerPeriod {
public:
  explicit OncePerPeriod(std::chrono::seconds period) : period_(period) {}

  // True for the first call, then for the first call after each period.
  bool due() {
    const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
    std::int64_t last = last_;
    return (last == kNever || now - last >= period_.count()) &&
           last_.compare_exchange_strong(last, now);
  }

private:
  static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::min();
  std::chrono::seconds period_;
  std::atomic<std::int64_t> last_{kNever};
};

}  // namespace lumedra::service
