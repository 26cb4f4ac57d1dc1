#pragma once

#include <boost/asio/basic_stream_socket.hpp>
#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>

namespace lumedra::service {

// A connection's socket and the deadline queues' timers name their context's
// executor by type. The default, polymorphic executor would be copied into
// each of them and into every operation pending on them; with thousands of
// idle connections, each waiting on its socket, that is memory for nothing.
using IoExecutor = boost::asio::io_context::executor_type;
using Socket = boost::asio::basic_stream_socket<boost::asio::ip::tcp, IoExecutor>;
using DeadlineTimer =
    boost::asio::basic_waitable_timer<std::chrono::steady_clock,
                                      boost::asio::wait_traits<std::chrono::steady_clock>, IoExecutor>;

}  // namespace lumedra::service
