/*
 * Creates every context up front, so at() can hand them out before start() gives each its thread.
 * stop() leaves the contexts stopped: a later start() would have its threads return from run() at
 * once.
 */
#include "http/io_threads.h"

#include <algorithm>
#include <cassert>

namespace lumedra::service {

IoThreads::IoThreads(std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    // Run by one thread; other threads (the database workers) still post.
    contexts_.push_back(std::make_unique<boost::asio::io_context>(1));
    running_.push_back(boost::asio::make_work_guard(*contexts_.back()));
  }
}

IoThreads::~IoThreads() { stop(); }

std::size_t IoThreads::indexOf(const boost::asio::execution_context& context) const {
  const auto found = std::find_if(contexts_.begin(), contexts_.end(),
                                  [&context](const auto& own) { return own.get() == &context; });
  assert(found != contexts_.end());
  return static_cast<std::size_t>(found - contexts_.begin());
}

void IoThreads::start() {
  for (const auto& context : contexts_) {
    threads_.emplace_back([&io = *context] { io.run(); });
  }
}

void IoThreads::stop() {
  // All contexts are stopped before the first join, so the threads wind down together. A second
  // call, as from the destructor, has none to join.
  for (const auto& context : contexts_) context->stop();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

}  // namespace lumedra::service
