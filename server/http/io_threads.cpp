#include "http/io_threads.h"

namespace lumedra::service {

IoThreads::IoThreads(std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    // Run by one thread; other threads (the database workers) still post.
    contexts_.push_back(std::make_unique<boost::asio::io_context>(1));
    running_.push_back(boost::asio::make_work_guard(*contexts_.back()));
  }
}

IoThreads::~IoThreads() { stop(); }

void IoThreads::start() {
  for (const auto& context : contexts_) {
    threads_.emplace_back([&io = *context] { io.run(); });
  }
}

void IoThreads::stop() {
  for (const auto& context : contexts_) context->stop();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

}  // namespace lumedra::service
