#pragma once

// Typed reading of a request's members. Each reader throws BadRequest naming
// the member that is missing or of the wrong kind.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lumedra::service {

class BadRequest : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

std::string requireString(const nlohmann::json& request, std::string_view member);
// A JSON integer within the signed 64-bit range; 2.0 or "2" are refused.
std::int64_t requireInteger(const nlohmann::json& request, std::string_view member);

}  // namespace lumedra::service
