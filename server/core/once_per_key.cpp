/*
 * Keeps the time of each key's last accepted call; a refused call leaves it unchanged, so steady
 * repeats still get through once per period.
 */
#include "core/once_per_key.h"

namespace lumedra::service {

bool OncePerKey::due(const std::string& key, Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  const auto found = last_.find(key);
  if (found != last_.end()) {
    if (now - found->second < period_) return false;
    found->second = now;
    return true;
  }
  // Passed keys are swept only when the map is full, as a sweep walks all of it.
  if (last_.size() >= mostKeys_) forgetPassed(now);
  if (last_.size() >= mostKeys_) return false;
  last_.emplace(key, now);
  return true;
}

void OncePerKey::forgetPassed(Clock::time_point now) {
  std::erase_if(last_, [&](const auto& entry) { return now - entry.second >= period_; });
}

}  // namespace lumedra::service
