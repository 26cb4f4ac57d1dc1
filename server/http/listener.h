#pragma once

// Accepts connections on one address and port and hands each to a callback,
// each connection on the I/O context that the I/O threads give it.

#include "http/io_threads.h"
#include "http/once_per_period.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <functional>
#include <memory>

namespace lumedra::service {

class Listener : public std::enable_shared_from_this<Listener> {
public:
  using Accepted = std::function<void(boost::asio::ip::tcp::socket)>;

  // Binds and listens at once; throws boost::system::system_error with the
  // system's reason (address in use, address not available…).
  Listener(IoThreads& threads, const boost::asio::ip::tcp::endpoint& at, Accepted accepted);

  int port() const { return acceptor_.local_endpoint().port(); }
  void start();
  // Stops accepting; thread-safe.
  void stop();

private:
  void accept();

  IoThreads& threads_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer retry_;
  Accepted accepted_;
  OncePerPeriod failureLog_{std::chrono::minutes(1)};
};

// False on a machine without an IPv6 loopback address (IPv6 disabled).
bool hasIpv6Loopback();

}  // namespace lumedra::service
