#pragma once

// One line per request on standard error: time (UTC), client address, action,
// status, duration. Never bodies, never secrets.

#include <chrono>
#include <string_view>

namespace lumedra::service {

void logRequest(std::string_view client, std::string_view action, int status,
                std::chrono::microseconds duration);

// Service events outside requests (start, stop, seeding), with the same time stamp.
void logEvent(std::string_view text);

}  // namespace lumedra::service
