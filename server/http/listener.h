#pragma once

// Accepts connections on one address and port and hands each to a callback.
// Every I/O thread accepts on the same listening socket, so a connection
// stays on the thread that took it: no hand-over from one thread to another.

#include "http/io_threads.h"

#include <boost/asio/ip/tcp.hpp>

#include <functional>
#include <memory>
#include <vector>

namespace lumedra::service {

class Listener {
public:
  // The peer's address comes from the accept itself.
  using Accepted = std::function<void(Socket, const boost::asio::ip::tcp::endpoint& peer)>;

  // Binds and listens at once; throws boost::system::system_error with the
  // system's reason (address in use, address not available…). "::" takes
  // IPv4 clients too (as IPv4-mapped addresses) unless `ipv4Apart`: IPv4
  // addresses listen on sockets of their own, which it would take from them.
  // A "::" that the system keeps to IPv6 says so in the log.
  Listener(IoThreads& threads, const boost::asio::ip::tcp::endpoint& at, Accepted accepted,
           bool ipv4Apart = false);

  int port() const;
  void start();
  // Stops accepting, once the connections already queued are taken;
  // thread-safe.
  void stop();

private:
  class Acceptor;

  // One per I/O thread, each on a descriptor of the same socket; each lives
  // as long as its own I/O thread's handlers hold it.
  std::vector<std::shared_ptr<Acceptor>> acceptors_;
};

// False on a machine without an IPv6 loopback address (IPv6 disabled).
bool hasIpv6Loopback();

}  // namespace lumedra::service
