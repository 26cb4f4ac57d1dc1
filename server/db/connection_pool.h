#pragma once

// A fixed number of connection slots. A slot may be empty: its connection
// was never opened, or was closed after it failed; whoever leases it opens a
// new one. soci::connection_pool cannot replace a broken session, hence this.

#include "db/connection.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace lumedra::service {

class ConnectionPool {
public:
  explicit ConnectionPool(std::size_t size);

  // One slot, for as long as this lives.
  class Lease {
  public:
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&&) = delete;
    ~Lease();

    // Empty until the leaseholder opens one into it.
    std::unique_ptr<Connection>& slot();

  private:
    friend class ConnectionPool;
    Lease(ConnectionPool& pool, std::size_t index) : pool_(&pool), index_(index) {}

    ConnectionPool* pool_;
    std::size_t index_;
  };

  // Waits for a free slot until the deadline; a slot with an open connection
  // is preferred. nullopt when none was freed in time.
  std::optional<Lease> lease(std::chrono::steady_clock::time_point deadline);

  struct Counts {
    std::size_t inUse = 0;
    // Open connections waiting in free slots.
    std::size_t idle = 0;
  };
  Counts counts() const;

private:
  void giveBack(std::size_t index);

  mutable std::mutex mutex_;
  std::condition_variable freed_;
  // A leased slot is touched by its leaseholder only, a free one under mutex_.
  std::vector<std::unique_ptr<Connection>> slots_;
  std::vector<bool> leased_;
};

}  // namespace lumedra::service
