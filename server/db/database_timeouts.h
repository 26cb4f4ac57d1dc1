#pragma once

// How long a database may keep a request waiting. A stuck database then
// fails its own requests in bounded time instead of holding their threads.

#include <chrono>

namespace lumedra::service {

struct DatabaseTimeouts {
  // Longest wait of a request for a free worker of its database; then 503.
  std::chrono::milliseconds workerWait{std::chrono::seconds(5)};
  // PostgreSQL: longest statement (statement_timeout).
  std::chrono::milliseconds statement{std::chrono::seconds(10)};
  // SQLite: longest wait for a lock held by another writer (busy timeout).
  std::chrono::milliseconds busy{std::chrono::seconds(5)};
  // PostgreSQL: longest wait for a new connection (connect_timeout; libpq
  // takes whole seconds, at least 2).
  std::chrono::seconds connect{2};
};

}  // namespace lumedra::service
