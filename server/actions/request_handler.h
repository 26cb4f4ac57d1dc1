#pragma once

// The service's whole request handling: a request body in, a status and an
// answer body out. It knows nothing of HTTP, so tests and fuzzers call it
// directly.

#include "db/databases.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace lumedra::service {

inline constexpr std::size_t kMaxBodyBytes = 64 * 1024;

struct Answer {
  int status = 200;
  std::string body;  // JSON, or empty for the probe
  // The action for the request log: one of the protocol's, or "-" when the
  // request named none of them.
  std::string action = "-";
};

Answer handleRequest(std::string_view body, const Databases& databases);

// The body of every error answer: {"error":"<message>"}.
std::string errorBody(std::string_view message);

}  // namespace lumedra::service
