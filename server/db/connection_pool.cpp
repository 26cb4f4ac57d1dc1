/*
 * Lends slots by index: lease() marks one taken under the mutex, and the Lease's destructor clears
 * the mark and wakes one waiter, so the pool must outlive its leases.
 */
#include "db/connection_pool.h"

#include <utility>

namespace lumedra::service {

ConnectionPool::ConnectionPool(std::size_t size) : slots_(size), leased_(size, false) {}

// The moved-from lease is left without a pool, so the slot is given back once.
ConnectionPool::Lease::Lease(Lease&& other) noexcept
    : pool_(std::exchange(other.pool_, nullptr)), index_(other.index_) {}

ConnectionPool::Lease::~Lease() {
  if (pool_ != nullptr) pool_->giveBack(index_);
}

std::unique_ptr<Connection>& ConnectionPool::Lease::slot() { return pool_->slots_[index_]; }

std::optional<ConnectionPool::Lease> ConnectionPool::lease(
    std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  std::optional<std::size_t> chosen;
  const auto findFree = [&] {
    chosen.reset();
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      if (leased_[i]) continue;
      // An open slot displaces an empty choice, never another open one: empty, open, open gives
      // index 1.
      if (!chosen || (slots_[i] && !slots_[*chosen])) chosen = i;
    }
    return chosen.has_value();
  };
  // findFree runs before any waiting, so even a past deadline gets a slot that is free.
  if (!freed_.wait_until(lock, deadline, findFree)) return std::nullopt;
  leased_[*chosen] = true;
  return Lease(*this, *chosen);
}

ConnectionPool::Counts ConnectionPool::counts() const {
  const std::lock_guard lock(mutex_);
  Counts counts;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (leased_[i]) {
      ++counts.inUse;
    } else if (slots_[i]) {
      ++counts.idle;
    }
  }
  return counts;
}

void ConnectionPool::giveBack(std::size_t index) {
  {
    const std::lock_guard lock(mutex_);
    leased_[index] = false;
  }
  freed_.notify_one();
}

}  // namespace lumedra::service
