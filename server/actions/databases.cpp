/*
 * Builds one Database for each configured name, then finds, pings and gathers figures from them.
 * The constructor goes through add(), and the map holds each one behind a unique_ptr, so a pointer
 * from find() stays valid while other names are added. failing() pings on threads of its own
 * instead of the databases' queues, so a full queue does not hold it up. The map has no lock:
 * add() must be finished before other threads use it.
 */
#include "actions/databases.h"

#include "core/log.h"

#include <algorithm>
#include <future>

namespace lumedra::service {
namespace {


// More than this many waiting means the database cannot catch up anyway.
constexpr std::size_t kQueueCapacity = 4096;

// Two workers per pooled connection: while one waits for its connection's
// answer, the other has its next request ready.
WorkQueue::Limits workersFor(std::size_t poolSize, std::chrono::milliseconds workerWait) {
  // A pool of 4 gives 8 workers; where cores() is 6, the second limit is 6.
  const std::size_t workers = 2 * poolSize;
  return {workers, std::min(workers, WorkQueue::cores()), kQueueCapacity, workerWait};
}

// Empty when the database answered.
std::string pingFailure(Store& store, std::chrono::milliseconds timeout) {
  try {
    store.ping(timeout);
    return {};
  } catch (const std::exception& error) {
    return error.what();
  }
}

}  // namespace

// The store is declared before the queue, so it is destroyed after the queue whose workers use it.
Database::Database(std::string dbHost, std::unique_ptr<Store> opened,
                   const boost::asio::any_io_executor& io, std::size_t poolSize,
                   std::chrono::milliseconds workerWait)
    : name(std::move(dbHost)),
      store(std::move(opened)),
      queue(io, workersFor(poolSize, workerWait)) {}

Databases::Databases(const boost::asio::any_io_executor& io,
                     const std::map<std::string, DatabaseConfig, std::less<>>& configs,
                     const DatabaseTimeouts& timeouts, const std::optional<Dataset>& seed)
    : io_(io) {
  for (const auto& [dbHost, config] : configs) {
    add(dbHost, std::make_unique<Store>(config, dbHost, timeouts, seed), config.poolSize,
        timeouts.workerWait);
  }
}

void Databases::add(std::string dbHost, std::unique_ptr<Store> store, std::size_t poolSize,
                    std::chrono::milliseconds workerWait) {
  auto database = std::make_unique<Database>(dbHost, std::move(store), io_, poolSize, workerWait);
  // Adding a name again destroys its earlier Database, and pointers that find() gave for it with
  // it.
  databases_.insert_or_assign(std::move(dbHost), std::move(database));
}

Database* Databases::find(std::string_view dbHost) const {
  const auto found = databases_.find(dbHost);
  return found == databases_.end() ? nullptr : found->second.get();
}

std::vector<Databases::Failure> Databases::failing(std::chrono::milliseconds timeout) const {
  std::vector<std::future<std::string>> pings;
  for (const auto& entry : databases_) {
    Store& store = *entry.second->store;
    try {
      // The async policy is named because the default one may defer the pings, which would then
      // run one after another in get().
      pings.push_back(std::async(std::launch::async, pingFailure, std::ref(store), timeout));
    } catch (const std::system_error&) {
      // No thread to spare: this one is checked here, after the others started.
      std::promise<std::string> inline_;
      inline_.set_value(pingFailure(store, timeout));
      pings.push_back(inline_.get_future());
    }
  }
  std::vector<Failure> failures;
  // Both loops walk the unchanged map in the same order, which is what pairs each future with its
  // name.
  auto ping = pings.begin();
  for (const auto& entry : databases_) {
    std::string cause = (ping++)->get();
    if (!cause.empty()) failures.push_back({entry.first, std::move(cause)});
  }
  return failures;
}

std::vector<DatabaseStats> Databases::stats() const {
  std::vector<DatabaseStats> all;
  for (const auto& entry : databases_) {
    DatabaseStats stats = entry.second->store->stats();
    stats.name = entry.first;
    all.push_back(std::move(stats));
  }
  return all;
}

}  // namespace lumedra::service
