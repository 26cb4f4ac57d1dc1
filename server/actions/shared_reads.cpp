/*
 * Lets requests with the same key share one queued read. The first to arrive submits the work and
 * later ones join its waiters; when the job starts or is refused, take removes the key and hands
 * over whoever has gathered.
 */
#include "actions/shared_reads.h"

#include <utility>

namespace lumedra::service {
namespace {

void refuseAll(std::vector<SharedReads::Waiter> waiters) {
  for (SharedReads::Waiter& waiter : waiters) waiter.refused();
}

}  // namespace

SharedReads::Waiters SharedReads::State::take(const std::string& key) {
  const std::lock_guard lock(mutex);
  const auto found = queued.find(key);
  Waiters waiters = std::move(found->second);
  queued.erase(found);
  return waiters;
}

void SharedReads::submit(WorkQueue& queue, std::string key, std::function<Answer()> read,
                         Waiter waiter) {
  {
    // This lock must be released before the queue is used, because take locks the same mutex.
    const std::lock_guard lock(state_->mutex);
    auto [entry, first] = state_->queued.try_emplace(key);
    entry->second.push_back(std::move(waiter));
    if (!first) return;
  }
  // The key leaves the map when a worker starts the read: later ones queue anew.
  auto take = [state = state_, key] { return state->take(key); };
  const bool queuedNow = queue.submit(
      [take, read = std::move(read)] {
        Waiters waiters = take();
        Answer answer = read();
        // There is at least one waiter, since the submit that creates a key adds its own under the
        // same lock. The last one receives the answer by move, so it must come after the others.
        for (std::size_t i = 0; i + 1 < waiters.size(); ++i) waiters[i].answered(answer);
        waiters.back().answered(std::move(answer));
      },
      [take] { refuseAll(take()); });
  if (!queuedNow) refuseAll(take());
}

}  // namespace lumedra::service
