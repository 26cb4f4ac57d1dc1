#include "http/deadline_queue.h"

namespace lumedra::service {

DeadlineQueue::DeadlineQueue(IoExecutor executor) : timer_(std::move(executor)) {}

// The tree lets go of its auto-unlink entries; the pending wait's handler,
// which names this queue, never runs: the I/O thread has stopped by now.
DeadlineQueue::~DeadlineQueue() = default;

void DeadlineQueue::set(Entry& entry, Clock::time_point due) {
  if (entry.is_linked()) entries_.erase(entries_.iterator_to(entry));
  entry.due_ = due;
  if (due == kNone) return;
  entries_.insert(entry);
  if (due < timerDue_) waitFor(due);
}

void DeadlineQueue::waitFor(Clock::time_point at) {
  timerDue_ = at;
  timer_.expires_at(at);
  timer_.async_wait([this](boost::system::error_code error) { onTimer(error); });
}

void DeadlineQueue::onTimer(boost::system::error_code error) {
  if (error) return;  // an earlier deadline moved the wait
  timerDue_ = kNone;
  const auto now = Clock::now();
  while (!entries_.empty() && entries_.begin()->due_ <= now) {
    Entry& entry = *entries_.begin();
    entries_.erase(entries_.begin());
    entry.due_ = kNone;
    entry.expired();  // may set deadlines anew, this entry's too
  }
  if (!entries_.empty() && entries_.begin()->due_ < timerDue_) waitFor(entries_.begin()->due_);
}

}  // namespace lumedra::service
