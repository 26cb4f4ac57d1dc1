#pragma once

// The HTTPS front of the service: every bound port serves both protocol paths
// and the health check; an optional admin port on loopback serves the
// metrics. A few I/O threads serve every connection; each database's queries
// run on workers of their own.

#include "actions/databases.h"
#include "actions/health_check.h"
#include "core/config.h"
#include "core/once_per_key.h"
#include "core/once_per_period.h"
#include "db/database_timeouts.h"
#include "db/dataset.h"
#include "http/deadline_queue.h"
#include "http/client_connections.h"
#include "http/front.h"
#include "http/http_limits.h"
#include "http/io_threads.h"
#include "http/listener.h"
#include "http/metrics.h"
#include "http/proxy_header.h"
#include "http/tls_context.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lumedra::service {

class HttpsService {
public:
  // Loads the certificate and key (throws ConfigError when they fail) and
  // opens the configured databases; `seed` as for Store.
  explicit HttpsService(const ServiceConfig& config, const HttpLimits& limits = {},
                        const DatabaseTimeouts& timeouts = {},
                        const std::optional<Dataset>& seed = {});
  ~HttpsService();

  HttpsService(const HttpsService&) = delete;
  HttpsService& operator=(const HttpsService&) = delete;

  // Binds one more port (0 picks a free one) and returns it. Connections
  // queue from here on; they are served once start() runs. Throws
  // ConfigError naming the address and the system's reason.
  // `ipv4Apart`: IPv4 addresses are bound too, so "::" leaves them alone
  // (Listener).
  int bind(const std::string& address, int port, bool ipv4Apart = false);
  // The metrics, plain HTTP on 127.0.0.1 only.
  int bindAdmin(int port);
  // Serves every bound port; returns at once.
  void start();
  // Stops accepting, finishes the requests under way, closes idle
  // connections and joins the threads.
  void stop();
  // New connections get the certificate and key read again from their
  // files, and every save from now on the clients' CA and CRL; a part that
  // fails keeps its old version. The log says how each part fared.
  void reloadTls();

  const Databases& databases() const { return databases_; }

private:
  // `proxied`: the port takes the PROXY protocol's header first.
  void accepted(Socket socket, const boost::asio::ip::tcp::endpoint& peer, bool proxied);
  void acceptedAdmin(Socket socket);
  // Listed in "proxy_protocol" "from".
  bool fromBalancer(const boost::asio::ip::address& peer) const;
  // The client's place in its count; nothing, refused, when it has its most
  // connections open.
  std::optional<ClientConnections::Slot> admitClient(const boost::asio::ip::address& client);
  // Closes the connection at once; `log` lets the reason through once a minute.
  void refuse(Socket socket, OncePerPeriod& log, const std::string& reason);
  // Counts a refused connection; `log` lets the reason through once a minute.
  void refused(OncePerPeriod& log, const std::string& reason);
  int listen(const boost::asio::ip::tcp::endpoint& at, Listener::Accepted accepted,
             bool ipv4Apart = false);

  std::size_t maxConnections_;
  const HttpLimits limits_;
  TlsContext tls_;
  Metrics metrics_;
  // Sessions use these until they are destroyed, which may be as late as the
  // I/O contexts' end (handlers still queued hold them): before io_.
  SavePermission savePermission_;
  ClientConnections perClient_;
  ClientConnections admin_;
  const ProxyProtocolConfig proxyProtocol_;
  ProxiedPort proxiedPort_;
  Front front_;
  IoThreads io_;
  // One per I/O thread, in the same order; after io_, whose contexts own
  // their timers.
  std::vector<std::unique_ptr<DeadlineQueue>> deadlines_;
  // After io_: queued jobs hold sessions whose sockets belong to the I/O
  // contexts, so the queues go first.
  Databases databases_;
  HealthCheck health_;
  OncePerPeriod refusalLog_{std::chrono::minutes(1)};
  OncePerKey clientRefusalLog_{std::chrono::minutes(1)};
  OncePerPeriod adminRefusalLog_{std::chrono::minutes(1)};
  OncePerPeriod proxyOutsideLog_{std::chrono::minutes(1)};
  OncePerPeriod proxyHeaderLog_{std::chrono::minutes(1)};
  std::vector<std::shared_ptr<Listener>> listeners_;
  bool started_ = false;
};

}  // namespace lumedra::service
