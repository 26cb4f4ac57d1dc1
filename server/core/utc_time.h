#pragma once

// Times as the log and the records write them: UTC, ISO 8601, to the
// millisecond ("2026-12-17T22:45:07.887Z"). Such texts sort as the times do.

#include <chrono>
#include <string>
#include <string_view>

namespace lumedra::service {

std::string utcText(std::chrono::system_clock::time_point time);

// Whether `text` is a UTC time in that form or a prefix of it that ends at a
// field ("2026-12-17", "2026-12-17T22:45", "2026-12-17T22:45:07Z").
bool isUtcText(std::string_view text);

}  // namespace lumedra::service
