#pragma once

// What every connection of the service shares: the databases, the health
// check, the figures, the limits, and the open sessions, which a stop must
// reach.

#include "actions/databases.h"
#include "actions/health_check.h"
#include "actions/save_permission.h"
#include "core/once_per_key.h"
#include "http/http_limits.h"
#include "http/metrics.h"
#include "http/tls_context.h"

#include <boost/intrusive/list.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

namespace lumedra::service {

class HttpsSession;

// An open session's place in the front's list: two pointers in the session,
// no node of a container of their own.
struct SessionLink : boost::intrusive::list_base_hook<> {};

struct Front {
  Front(const Databases& served, HealthCheck& checks, Metrics& figures, const HttpLimits& most,
        const SavePermission& saves, const TlsContext& contexts, bool announce)
      : databases(served),
        health(checks),
        metrics(figures),
        limits(most),
        savePermission(saves),
        tls(contexts),
        announceExtensions(announce) {}
  // Every session has left: each removes itself as it goes.
  ~Front();

  // From here on connections get until `drainEnd` to send a request, and
  // none is kept alive after its answer.
  void stop(std::chrono::steady_clock::time_point drainEnd);
  bool stopped() const { return stopping_; }
  std::chrono::steady_clock::time_point drainEnd() const { return drainEnd_; }

  void addSession(HttpsSession& session);
  // Safe for a session that was never added.
  void removeSession(HttpsSession& session);
  void forEachSession(const std::function<void(const std::shared_ptr<HttpsSession>&)>& visit);

  const Databases& databases;
  HealthCheck& health;
  Metrics& metrics;
  const HttpLimits& limits;
  const SavePermission& savePermission;
  // Each I/O thread's TLS context, and the clients' CA and CRL in force.
  const TlsContext& tls;
  // Every answer names the actions beyond the original ones
  // (protocol::kExtensionsHeader); off only in tests that play an older
  // service.
  const bool announceExtensions;
  // A client's refused saves: each request has its access line; the event
  // line with the reason comes once a minute per client.
  OncePerKey refusedSaveLog{std::chrono::minutes(1)};

private:
  // drainEnd_ is written before stopping_ is set, and read after it is seen.
  std::chrono::steady_clock::time_point drainEnd_ = std::chrono::steady_clock::time_point::max();
  std::atomic<bool> stopping_{false};
  std::mutex sessionsMutex_;
  boost::intrusive::list<SessionLink, boost::intrusive::constant_time_size<false>> sessions_;
};

}  // namespace lumedra::service
