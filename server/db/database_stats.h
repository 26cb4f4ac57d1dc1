#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace lumedra::service {

// One database's figures for the metrics page, by its "db_host" name.
struct DatabaseStats {
  std::string name;
  std::size_t connectionsInUse = 0;
  std::size_t connectionsIdle = 0;
  // Failures by kind ("connection", "timeout", "replaced", "other").
  std::map<std::string, std::uint64_t> errorsByKind;
};

}  // namespace lumedra::service
