#pragma once

// The service's I/O threads, each running an I/O context of its own. A
// connection lives on the one that accepted it for good, so its handlers
// never need a strand and never wake another I/O thread.

#include "http/io_types.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

namespace lumedra::service {

class IoThreads {
public:
  explicit IoThreads(std::size_t count);
  ~IoThreads();

  IoThreads(const IoThreads&) = delete;
  IoThreads& operator=(const IoThreads&) = delete;

  std::size_t count() const { return contexts_.size(); }
  boost::asio::io_context& at(std::size_t index) { return *contexts_.at(index); }
  // The index of the thread that runs `context`, one of this object's.
  std::size_t indexOf(const boost::asio::execution_context& context) const;

  // Runs every context on its thread until stop(), also while no operation
  // is under way.
  void start();
  // Stops the contexts and joins their threads; handlers not yet run are
  // dropped.
  void stop();

private:
  using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

  std::vector<std::unique_ptr<boost::asio::io_context>> contexts_;
  std::vector<WorkGuard> running_;
  std::vector<std::thread> threads_;
};

}  // namespace lumedra::service
