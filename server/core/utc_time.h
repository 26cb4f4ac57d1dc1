#pragma once

// Times as the log and the records write them: UTC, ISO 8601, to the
// millisecond, always as wide ("2026-12-17T22:45:07.887Z"). Such texts
// compare as the times do.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace lumedra::service {

// A time to the millisecond, the precision of those texts.
using UtcTime = std::chrono::sys_time<std::chrono::milliseconds>;

std::string utcText(std::chrono::system_clock::time_point time);
std::string utcText(UtcTime time);
// To the second, as the points history keeps its moments:
// "2026-12-17T22:45:07Z", always as wide.
std::string utcSecondText(std::chrono::sys_seconds time);

// A time as ISO 8601 writes it: a date, then optionally "T" and the time to
// the minute, to the second or to a fraction of it, then optionally "Z" or an
// offset ("+02:00", "-0600"); UTC without either ("2026-12-01",
// "2026-12-01T08:30", "2026-12-01T09:30:00.250+01:00"). Rounded up to the
// millisecond, so that "at or after" it keeps its meaning against the
// record's times. Nothing for any other text, for an impossible date or
// time, or for one outside the years 0000 to 9999 in UTC.
std::optional<UtcTime> parseTime(std::string_view text);

}  // namespace lumedra::service
