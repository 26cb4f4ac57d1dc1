/*
 * Accepts TLS connections, hands each one to an HttpsSession on an I/O thread, and closes those
 * over a limit or from outside the balancer list. Ports are bound first, then start() begins
 * accepting and runs the threads, and stop() drains the sessions before it ends them. An accepted
 * socket passes the total limit, the balancer check on PROXY ports and the per-client limit; on
 * PROXY ports the session asks for that last one through proxiedPort_, once the header is read.
 * Sessions share front_, while admin connections have a count and a session type of their own.
 */
#include "http/https_service.h"

#include "core/log.h"
#include "core/network.h"
#include "http/admin_session.h"
#include "http/https_session.h"

#include <boost/asio/execution/context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/query.hpp>

#include <algorithm>

namespace lumedra::service {
namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Metrics and health for the operator's scripts; more at once is a fault.
constexpr std::size_t kAdminConnections = 8;

// Sessions keep references to these queues, so each sits behind a pointer whose target stays put
// when the vector grows. Queue i must belong to thread i, since accepted() uses one index for
// both.
std::vector<std::unique_ptr<DeadlineQueue>> deadlineQueues(IoThreads& threads) {
  std::vector<std::unique_ptr<DeadlineQueue>> queues;
  for (std::size_t i = 0; i < threads.count(); ++i) {
    queues.push_back(std::make_unique<DeadlineQueue>(threads.at(i).get_executor()));
  }
  return queues;
}

}  // namespace

// Members are built in the header's order, so front_ is handed databases_ and health_ before
// either is constructed: its constructor may bind references to them but not use them.
HttpsService::HttpsService(const ServiceConfig& config, const HttpLimits& limits,
                           const DatabaseTimeouts& timeouts, const std::optional<Dataset>& seed)
    : maxConnections_(config.maxConnections),
      limits_(limits),
      tls_({config.certificate, config.privateKey, config.clientCertificates}, config.threads),
      savePermission_(config.savesFrom),
      perClient_(config.maxConnectionsPerClient),
      admin_(kAdminConnections),
      proxyProtocol_(config.proxyProtocol),
      proxiedPort_{[this](const net::ip::address& client) { return admitClient(client); },
                   [this](const std::string& peer, const std::string& why) {
                     // The session closes its own socket after this call; here the failure is only
                     // counted and logged.
                     refused(proxyHeaderLog_,
                             "PROXY protocol: closed a connection from " + peer + ": " + why);
                   }},
      front_(databases_, health_, metrics_, limits_, savePermission_, tls_,
             config.announceExtensions),
      io_(config.threads),
      deadlines_(deadlineQueues(io_)),
      databases_(io_.at(0).get_executor(), config.databases, timeouts, seed),
      health_(databases_, io_.at(0).get_executor()) {}

HttpsService::~HttpsService() { stop(); }

int HttpsService::listen(const tcp::endpoint& at, Listener::Accepted accepted, bool ipv4Apart) {
  try {
    auto listener = std::make_shared<Listener>(io_, at, std::move(accepted), ipv4Apart);
    // With port 0 only the bound listener knows the real number; it is read before the pointer is
    // moved away.
    const int port = listener->port();
    listeners_.push_back(std::move(listener));
    return port;
  } catch (const boost::system::system_error& error) {
    throw ConfigError("cannot listen on " + at.address().to_string() + " port " +
                      std::to_string(at.port()) + ": " + error.code().message());
  }
}

int HttpsService::bind(const std::string& address, int port, bool ipv4Apart) {
  boost::system::error_code error;
  const auto ip = net::ip::make_address(address, error);
  if (error) throw ConfigError("\"listen_address\": not an IP address: " + address);
  const auto& proxied = proxyProtocol_.ports;
  const bool takesHeader = std::find(proxied.begin(), proxied.end(), port) != proxied.end();
  return listen(tcp::endpoint(ip, static_cast<unsigned short>(port)),
                [this, takesHeader](Socket socket, const tcp::endpoint& peer) {
                  accepted(std::move(socket), peer, takesHeader);
                },
                ipv4Apart);
}

int HttpsService::bindAdmin(int port) {
  return listen(tcp::endpoint(net::ip::address_v4::loopback(), static_cast<unsigned short>(port)),
                [this](Socket socket, const tcp::endpoint&) { acceptedAdmin(std::move(socket)); });
}

void HttpsService::accepted(Socket socket, const tcp::endpoint& peer, bool proxied) {
  // The gauge rises in HttpsSession's constructor and falls in its destructor, so a session still
  // held by a queued handler counts too. With a limit of 100, the connection that finds 100 open
  // is closed.
  if (static_cast<std::size_t>(metrics_.openConnections()) >= maxConnections_) {
    return refuse(std::move(socket), refusalLog_,
                  "max_connections (" + std::to_string(maxConnections_) + ") open");
  }
  // Anyone else could name any client in a header of their own.
  if (proxied && !fromBalancer(peer.address())) {
    boost::system::error_code ignored;
    // Read before the close, since a closed socket has no local endpoint; on an error the port
    // comes out as 0.
    const int port = socket.local_endpoint(ignored).port();
    socket.close(ignored);
    return refused(proxyOutsideLog_, "PROXY protocol: closed a connection from " +
                                         unmapped(peer.address()).to_string() + " to port " +
                                         std::to_string(port) + ": not in \"from\"");
  }
  // Behind the balancer the header names the client: its place is taken then.
  std::optional<ClientConnections::Slot> slot =
      proxied ? std::nullopt : admitClient(peer.address());
  // admitClient() has already counted and logged this refusal, so only the socket is left to
  // close.
  if (!proxied && !slot) {
    boost::system::error_code ignored;
    socket.close(ignored);
    return;
  }
  // The socket's executor tells which I/O context it runs on. The session needs that same thread's
  // deadline queue.
  const std::size_t thread =
      io_.indexOf(net::query(socket.get_executor(), net::execution::context));
  auto session = std::make_shared<HttpsSession>(std::move(socket), peer, std::move(slot), thread,
                                                front_, *deadlines_[thread],
                                                proxied ? &proxiedPort_ : nullptr);
  session->start();
}

bool HttpsService::fromBalancer(const net::ip::address& peer) const {
  const auto& from = proxyProtocol_.from;
  // An empty list matches nobody, so a PROXY port then turns every connection away.
  return std::any_of(from.begin(), from.end(),
                     [&peer](const Network& network) { return network.contains(peer); });
}

std::optional<ClientConnections::Slot> HttpsService::admitClient(const net::ip::address& client) {
  auto slot = perClient_.admit(client);
  if (!slot) {
    metrics_.connectionRefused();
    const std::string counted = countedClientName(client);
    // The metric above counts each refusal, while the log is limited per client name, so one busy
    // client does not silence the line about another.
    if (clientRefusalLog_.due(counted)) {
      logEvent("max_connections_per_client (" + std::to_string(perClient_.mostPerClient()) +
               ") open from " + counted +
               ": closing new connections at once (logged once a minute per client)");
    }
  }
  return slot;
}

// Every admin connection counts as the same client.
void HttpsService::acceptedAdmin(Socket socket) {
  auto slot = admin_.admit({});
  if (!slot) {
    return refuse(std::move(socket), adminRefusalLog_,
                  "admin port: " + std::to_string(kAdminConnections) + " connections open");
  }
  // The temporary pointer is gone after this statement, so start() has to keep the session alive
  // by itself.
  std::make_shared<AdminSession>(std::move(socket), std::move(*slot), front_)->start();
}

void HttpsService::refuse(Socket socket, OncePerPeriod& log, const std::string& reason) {
  boost::system::error_code ignored;
  socket.close(ignored);
  refused(log, reason + ": closing new connections at once");
}

void HttpsService::refused(OncePerPeriod& log, const std::string& reason) {
  metrics_.connectionRefused();
  if (log.due()) logEvent(reason + " (logged once a minute)");
}

void HttpsService::start() {
  // Only listeners bound by now are started.
  for (const auto& listener : listeners_) listener->start();
  io_.start();
  started_ = true;
}

// Blocks the caller until the sessions are gone or the grace time ends, so it must not run on an
// I/O thread: that would hold up the very sessions it waits for. A second call returns at once.
void HttpsService::stop() {
  if (!started_) return;
  started_ = false;
  // Comes before the sessions are told: answers from here on are sent without keep-alive. Were it
  // set later, a session could handle stopServing() in the middle of a request, then go back to
  // waiting for the full idle time.
  front_.stop(Clock::now() + limits_.drain);
  for (const auto& listener : listeners_) listener->stop();
  front_.forEachSession([](const auto& session) { session->stopServing(); });
  logEvent("draining: " + std::to_string(metrics_.openConnections()) +
           " connection(s) open get up to " + std::to_string(limits_.drain.count()) +
           " ms to finish their requests");
  const auto giveUp = Clock::now() + limits_.stopGrace;
  // stopGrace caps this wait separately from the drain time, which bounds the sessions' own
  // deadlines. The count reaches zero only when the session objects are destroyed, not merely when
  // their sockets close.
  while (metrics_.openConnections() > 0 && Clock::now() < giveUp) {
    std::this_thread::sleep_for(10ms);
  }
  const auto left = metrics_.openConnections();
  logEvent(left == 0 ? std::string("drained: every connection closed")
                     : "drain cut short: " + std::to_string(left) + " connection(s) still open");
  io_.stop();
}

void HttpsService::reloadTls() {
  TlsContext::Reloaded reloaded;
  try {
    // Each field holds an error text, or nothing when that part succeeded. An exception fills both
    // with the same text, so both parts are reported as failed.
    reloaded = tls_.reload();
  } catch (const ConfigError& error) {
    reloaded = {error.what(), error.what()};
  }
  logEvent(reloaded.pair ? "certificate reload failed, the old one stays: " + *reloaded.pair
                         : std::string("certificate and key read again; new connections get them"));
  if (!tls_.asksForClientCertificates()) return;
  logEvent(reloaded.clients
               ? "client CA and CRL reload failed, the old ones stay: " + *reloaded.clients
               : std::string("client CA and CRL read again; every save is checked against them "
                             "from now on, on connections already open too"));
}

}  // namespace lumedra::service
