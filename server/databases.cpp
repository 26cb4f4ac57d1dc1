/*
 * Keeps one store for each configured name and lends it out as a raw pointer, while the map stays
 * its owner.
 */
#include "databases.h"

namespace lumedra::service {

Databases::Databases(const std::map<std::string, DatabaseConfig, std::less<>>& configs) {
  for (const auto& [dbHost, config] : configs) add(dbHost, std::make_unique<Store>(config));
}

void Databases::add(std::string dbHost, std::unique_ptr<Store> store) {
  // A name added again destroys its earlier store, so pointers find() gave for it dangle.
  stores_.insert_or_assign(std::move(dbHost), std::move(store));
}

Store* Databases::find(std::string_view dbHost) const {
  const auto found = stores_.find(dbHost);
  return found == stores_.end() ? nullptr : found->second.get();
}

}  // namespace lumedra::service
