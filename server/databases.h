#pragma once

// The databases this service serves, by the "db_host" text that requests
// name. Only configured names exist: any other name finds nothing, so a
// request can never make the service connect elsewhere.

#include "config.h"
#include "store.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace lumedra::service {

class Databases {
public:
  Databases() = default;
  // Opens every configured database.
  explicit Databases(const std::map<std::string, DatabaseConfig, std::less<>>& configs);

  void add(std::string dbHost, std::unique_ptr<Store> store);
  // nullptr when the name is not served.
  Store* find(std::string_view dbHost) const;

private:
  std::map<std::string, std::unique_ptr<Store>, std::less<>> stores_;
};

}  // namespace lumedra::service
