#include "db/databases.h"

namespace lumedra::service {

Databases::Databases(const std::map<std::string, DatabaseConfig, std::less<>>& configs) {
  for (const auto& [dbHost, config] : configs) add(dbHost, std::make_unique<Store>(config));
}

void Databases::add(std::string dbHost, std::unique_ptr<Store> store) {
  stores_.insert_or_assign(std::move(dbHost), std::move(store));
}

Store* Databases::find(std::string_view dbHost) const {
  const auto found = stores_.find(dbHost);
  return found == stores_.end() ? nullptr : found->second.get();
}

std::vector<std::string> Databases::failing(std::chrono::milliseconds) const {
  std::vector<std::string> names;
  for (const auto& [dbHost, store] : stores_) {
    try {
      store->isEmpty();
    } catch (const std::exception&) {
      names.push_back(dbHost);
    }
  }
  return names;
}

std::vector<DatabaseStats> Databases::stats() const {
  std::vector<DatabaseStats> all;
  for (const auto& entry : stores_) {
    DatabaseStats stats;
    stats.name = entry.first;
    all.push_back(std::move(stats));
  }
  return all;
}

}  // namespace lumedra::service
