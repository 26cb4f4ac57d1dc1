#pragma once

// What every connection of the service shares: the databases with the
// workers that run their queries and share their reads, the figures, and the
// open sessions, which a stop must reach.

#include "actions/shared_reads.h"
#include "core/work_queue.h"
#include "db/databases.h"
#include "http/metrics.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace lumedra::service {

class HttpsSession;

struct Front {
  Front(const Databases& served, Metrics& figures) : databases(served), metrics(figures) {}

  // The workers of the named database; the health check has its own.
  WorkQueue& queueFor(const std::string& dbHost) { return *databaseQueues.at(dbHost); }

  void addSession(HttpsSession* session, std::weak_ptr<HttpsSession> handle);
  void removeSession(HttpsSession* session);
  void forEachSession(const std::function<void(const std::shared_ptr<HttpsSession>&)>& visit);

  const Databases& databases;
  Metrics& metrics;
  std::map<std::string, std::unique_ptr<WorkQueue>, std::less<>> databaseQueues;
  std::unique_ptr<WorkQueue> healthQueue;
  SharedReads sharedReads;
  std::atomic<bool> stopping{false};

private:
  std::mutex sessionsMutex_;
  std::unordered_map<HttpsSession*, std::weak_ptr<HttpsSession>> sessions_;
};

}  // namespace lumedra::service
