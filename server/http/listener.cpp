#include "http/listener.h"

#include "core/log.h"
#include "core/once_per_period.h"

#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <unistd.h>

#include <cerrno>

namespace lumedra::service {
namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

// Out of file descriptors, say: try again shortly rather than spin.
constexpr auto kAcceptRetry = 100ms;

// Set before the bind, which it decides; what the system refused is for
// sayWhenIpv6Only to tell. An IPv6 address other than "::" has no IPv4
// clients to take.
boost::system::error_code chooseFamilies(tcp::acceptor& socket, const tcp::endpoint& at,
                                         bool ipv4Apart) {
  const bool both = at.address().is_unspecified() && !ipv4Apart;
  boost::system::error_code refused;
  socket.set_option(net::ip::v6_only(!both), refused);
  if (refused && !both) throw boost::system::system_error(refused, "IPV6_V6ONLY");
  return refused;
}

// What the socket ended up with, whatever was asked: the system may keep
// IPv6 sockets off IPv4 (IPv6-only kernels, systems that refuse dual-stack).
void sayWhenIpv6Only(const tcp::acceptor& socket, const tcp::endpoint& at, bool ipv4Apart,
                     const boost::system::error_code& refused) {
  if (!at.address().is_unspecified() || ipv4Apart) return;
  net::ip::v6_only ipv6Only;
  boost::system::error_code unknown;
  socket.get_option(ipv6Only, unknown);
  if (!refused && !unknown && !ipv6Only.value()) return;
  const boost::system::error_code& why = refused ? refused : unknown;
  logEvent("listening on [::]:" + std::to_string(socket.local_endpoint().port()) +
           " for IPv6 only: the system keeps IPv4 clients off it" +
           (why ? " (" + why.message() + ")" : std::string()) + "; list 0.0.0.0 too for them");
}

}  // namespace

class Listener::Acceptor : public std::enable_shared_from_this<Acceptor> {
public:
  // What the acceptors of one listener share.
  struct Shared {
    Accepted accepted;
    OncePerPeriod failureLog{std::chrono::minutes(1)};
  };

  Acceptor(net::io_context& io, std::shared_ptr<Shared> shared)
      : socket(io), io_(io), retry_(io), shared_(std::move(shared)) {}

  void start() {
    net::post(socket.get_executor(), [self = shared_from_this()] { self->accept(); });
  }

  void stop() {
    net::post(socket.get_executor(), [self = shared_from_this()] {
      self->takeQueued();
      boost::system::error_code ignored;
      self->socket.close(ignored);
      self->retry_.cancel();
    });
  }

  tcp::acceptor socket;

private:
  void accept();
  void takeQueued();

  net::io_context& io_;  // the accepted sockets' own
  net::steady_timer retry_;
  std::shared_ptr<Shared> shared_;
  tcp::endpoint peer_;
};

void Listener::Acceptor::accept() {
  socket.async_accept(io_, peer_, [self = shared_from_this()](boost::system::error_code error,
                                                              Socket accepted) {
    if (error == net::error::operation_aborted || !self->socket.is_open()) return;
    if (!error) {
      self->shared_->accepted(std::move(accepted), self->peer_);
      return self->accept();
    }
    if (self->shared_->failureLog.due()) {
      logEvent("cannot accept connections: " + error.message() + " (logged once a minute)");
    }
    self->retry_.expires_after(kAcceptRetry);
    self->retry_.async_wait([self](boost::system::error_code waited) {
      if (!waited) self->accept();
    });
  });
}

// The system completes the TCP handshake of connections before they are
// accepted: to their clients they are open already, and closing the socket
// would reset them. They are taken, and served, before it closes.
void Listener::Acceptor::takeQueued() {
  boost::system::error_code error;
  socket.non_blocking(true, error);
  while (!error) {
    Socket accepted = socket.accept(io_, peer_, error);
    if (!error) shared_->accepted(std::move(accepted), peer_);
  }
}

Listener::Listener(IoThreads& threads, const tcp::endpoint& at, Accepted accepted,
                   bool ipv4Apart) {
  auto shared = std::make_shared<Acceptor::Shared>();
  shared->accepted = std::move(accepted);
  tcp::acceptor& first =
      acceptors_.emplace_back(std::make_shared<Acceptor>(threads.at(0), shared))->socket;
  first.open(at.protocol());
  first.set_option(net::socket_base::reuse_address(true));
  if (at.address().is_v6()) {
    const boost::system::error_code refused = chooseFamilies(first, at, ipv4Apart);
    first.bind(at);
    sayWhenIpv6Only(first, at, ipv4Apart, refused);
  } else {
    first.bind(at);
  }
  first.listen(net::socket_base::max_listen_connections);
  // The other threads wait on descriptors of the same socket: one port, one
  // queue of connections, taken by whichever thread is free.
  for (std::size_t i = 1; i < threads.count(); ++i) {
    const int descriptor = ::dup(first.native_handle());
    if (descriptor < 0) {
      throw boost::system::system_error(errno, boost::system::system_category(), "dup");
    }
    acceptors_.emplace_back(std::make_shared<Acceptor>(threads.at(i), shared))
        ->socket.assign(at.protocol(), descriptor);
  }
}

int Listener::port() const { return acceptors_.front()->socket.local_endpoint().port(); }

void Listener::start() {
  for (const auto& acceptor : acceptors_) acceptor->start();
}

void Listener::stop() {
  for (const auto& acceptor : acceptors_) acceptor->stop();
}

bool hasIpv6Loopback() {
  net::io_context io;
  tcp::acceptor probe(io);
  boost::system::error_code error;
  probe.open(tcp::v6(), error);
  if (!error) probe.bind(tcp::endpoint(net::ip::address_v6::loopback(), 0), error);
  return !error;
}

}  // namespace lumedra::service
