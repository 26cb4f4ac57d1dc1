#include "http/listener.h"

#include "http/request_log.h"

#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>

namespace lumedra::service {
namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

// Out of file descriptors, say: try again shortly rather than spin.
constexpr auto kAcceptRetry = 100ms;

}  // namespace

Listener::Listener(IoThreads& threads, const tcp::endpoint& at, Accepted accepted)
    : threads_(threads), acceptor_(threads.first()), retry_(acceptor_.get_executor()),
      accepted_(std::move(accepted)) {
  acceptor_.open(at.protocol());
  acceptor_.set_option(net::socket_base::reuse_address(true));
  // "::" must not take the IPv4 addresses that another entry names.
  if (at.address().is_v6()) acceptor_.set_option(net::ip::v6_only(true));
  acceptor_.bind(at);
  acceptor_.listen(net::socket_base::max_listen_connections);
}

void Listener::start() {
  net::post(acceptor_.get_executor(), [self = shared_from_this()] { self->accept(); });
}

void Listener::stop() {
  net::post(acceptor_.get_executor(), [self = shared_from_this()] {
    boost::system::error_code ignored;
    self->acceptor_.close(ignored);
    self->retry_.cancel();
  });
}

bool hasIpv6Loopback() {
  net::io_context io;
  tcp::acceptor probe(io);
  boost::system::error_code error;
  probe.open(tcp::v6(), error);
  if (!error) probe.bind(tcp::endpoint(net::ip::address_v6::loopback(), 0), error);
  return !error;
}

void Listener::accept() {
  acceptor_.async_accept(
      threads_.next(), [self = shared_from_this()](boost::system::error_code error,
                                                         tcp::socket socket) {
        if (error == net::error::operation_aborted || !self->acceptor_.is_open()) return;
        if (!error) {
          self->accepted_(std::move(socket));
          return self->accept();
        }
        if (self->failureLog_.due()) {
          logEvent("cannot accept connections: " + error.message() + " (logged once a minute)");
        }
        self->retry_.expires_after(kAcceptRetry);
        self->retry_.async_wait([self](boost::system::error_code waited) {
          if (!waited) self->accept();
        });
      });
}

}  // namespace lumedra::service
