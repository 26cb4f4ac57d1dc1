/*
 * Owns one Store per name and passes lookups, health checks and statistics on to them. The map's
 * order carries through: failing() and stats() both report in it.
 */
#include "db/databases.h"

#include "core/log.h"
#include "db/database_errors.h"

#include <future>

namespace lumedra::service {

Databases::Databases(const std::map<std::string, DatabaseConfig, std::less<>>& configs,
                     const DatabaseTimeouts& timeouts, const std::optional<Dataset>& seed) {
  for (const auto& [dbHost, config] : configs) {
    add(dbHost, std::make_unique<Store>(config, dbHost, timeouts, seed));
  }
}

void Databases::add(std::string dbHost, std::unique_ptr<Store> store) {
  // A second store under the same name destroys the first, and with it the target of pointers that
  // find() gave out earlier.
  stores_.insert_or_assign(std::move(dbHost), std::move(store));
}

Store* Databases::find(std::string_view dbHost) const {
  const auto found = stores_.find(dbHost);
  return found == stores_.end() ? nullptr : found->second.get();
}

std::vector<std::string> Databases::failing(std::chrono::milliseconds timeout) const {
  std::vector<std::future<bool>> answers;
  for (const auto& [dbHost, store] : stores_) {
    // The async policy starts each ping at once; a deferred one would wait for its get() and the
    // checks would run one after another. An exception becomes false, so get() does not rethrow
    // it.
    answers.push_back(std::async(std::launch::async, [&name = dbHost, &store = *store, timeout] {
      try {
        store.ping(timeout);
        return true;
      } catch (const std::exception& error) {
        logEvent("database \"" + name + "\" failed the health check: " + error.what());
        return false;
      }
    }));
  }
  std::vector<std::string> names;
  auto answer = answers.begin();
  for (const auto& entry : stores_) {
    // Answers were pushed in map order, so walking the map again pairs each with its name.
    if (!(answer++)->get()) names.push_back(entry.first);
  }
  return names;
}

std::vector<DatabaseStats> Databases::stats() const {
  std::vector<DatabaseStats> all;
  for (const auto& entry : stores_) {
    DatabaseStats stats = entry.second->stats();
    stats.name = entry.first;
    all.push_back(std::move(stats));
  }
  return all;
}

}  // namespace lumedra::service
