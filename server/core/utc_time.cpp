/*
 * Turns UTC times into fixed-width text and reads ISO 8601 text back into UTC milliseconds. The
 * parser is a chain of small readers that share one string_view: each takes its part off the front
 * and leaves the rest to the next, so they must run in the order of the text. A failed reader ends
 * the parse, and so does text left over at the end.
 */
#include "core/utc_time.h"

#include <cctype>
#include <cstdio>

namespace lumedra::service {
namespace {

using namespace std::chrono_literals;

bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Takes exactly `count` digits from the front of the text.
bool takeDigits(std::string_view& text, std::size_t count, int& value) {
  // The text is shortened only on success; `value` may already have changed on failure.
  if (text.size() < count) return false;
  value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!isDigit(text[i])) return false;
    value = value * 10 + (text[i] - '0');
  }
  text.remove_prefix(count);
  return true;
}

// Leaves the text as it is when the character differs, so callers can also use it to test for an
// optional part.
bool take(std::string_view& text, char expected) {
  if (text.empty() || text.front() != expected) return false;
  text.remove_prefix(1);
  return true;
}

// "2026-12-01", a date that exists.
std::optional<std::chrono::sys_days> takeDate(std::string_view& text) {
  int year = 0;
  int month = 0;
  int day = 0;
  if (!takeDigits(text, 4, year) || !take(text, '-') || !takeDigits(text, 2, month) ||
      !take(text, '-') || !takeDigits(text, 2, day)) {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year(year),
                                         std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  // Four digits and two pairs may still name no day: 2026-02-30 and month 13 stop here.
  if (!date.ok()) return std::nullopt;
  return std::chrono::sys_days(date);
}

// Up to nine digits after the decimal point, as nanoseconds.
std::optional<std::chrono::nanoseconds> takeFraction(std::string_view& text) {
  std::size_t count = 0;
  long long nanoseconds = 0;
  for (; count < text.size() && isDigit(text[count]); ++count) {
    // A tenth digit is refused, not rounded away.
    if (count == 9) return std::nullopt;
    nanoseconds = nanoseconds * 10 + (text[count] - '0');
  }
  if (count == 0) return std::nullopt;
  // Scales by the digits that were not given: ".25" is read as 25, then multiplied by ten seven
  // times to make 250000000 ns.
  for (std::size_t scale = count; scale < 9; ++scale) nanoseconds *= 10;
  text.remove_prefix(count);
  return std::chrono::nanoseconds(nanoseconds);
}

// "08:30", then optionally ":15" and ".250": the time since midnight.
std::optional<std::chrono::nanoseconds> takeTimeOfDay(std::string_view& text) {
  int hours = 0;
  int minutes = 0;
  if (!takeDigits(text, 2, hours) || !take(text, ':') || !takeDigits(text, 2, minutes) ||
      hours > 23 || minutes > 59) {
    return std::nullopt;
  }
  std::chrono::nanoseconds time = std::chrono::hours(hours) + std::chrono::minutes(minutes);
  // A fraction is looked for only after seconds, so "08:30.5" leaves ".5" behind and parseTime
  // refuses it.
  if (!take(text, ':')) return time;
  int seconds = 0;
  // A leap second written as :60 is refused, as is the hour 24 above.
  if (!takeDigits(text, 2, seconds) || seconds > 59) return std::nullopt;
  time += std::chrono::seconds(seconds);
  if (!take(text, '.')) return time;
  const std::optional<std::chrono::nanoseconds> fraction = takeFraction(text);
  if (!fraction) return std::nullopt;
  return time + *fraction;
}

// "Z", "+02:00" or "-0600": how far the time given is ahead of UTC. None
// given is UTC.
std::optional<std::chrono::minutes> takeOffset(std::string_view& text) {
  if (text.empty() || take(text, 'Z')) return 0min;
  const bool ahead = take(text, '+');
  if (!ahead && !take(text, '-')) return std::nullopt;
  int hours = 0;
  int minutes = 0;
  if (!takeDigits(text, 2, hours)) return std::nullopt;
  // The colon is optional, so the result is ignored on purpose.
  take(text, ':');
  if (!takeDigits(text, 2, minutes) || hours > 23 || minutes > 59) return std::nullopt;
  const std::chrono::minutes offset = std::chrono::hours(hours) + std::chrono::minutes(minutes);
  return ahead ? offset : -offset;
}

// The times whose text is as wide as every other's.
constexpr UtcTime kFirst = std::chrono::sys_days(std::chrono::year(0) / 1 / 1);
// The last millisecond of the year 9999; a fifth digit in the year would widen the text.
constexpr UtcTime kLast = std::chrono::sys_days(std::chrono::year(9999) / 12 / 31) + 24h - 1ms;

}  // namespace

std::string utcText(std::chrono::system_clock::time_point time) {
  // Floor rounds towards the past before 1970 too, so the text never names a later millisecond
  // than the time given.
  return utcText(std::chrono::floor<std::chrono::milliseconds>(time));
}

std::string utcText(UtcTime time) {
  // With floor, the time since midnight is never negative, even for days before 1970.
  const auto day = std::chrono::floor<std::chrono::days>(time);
  const std::chrono::year_month_day date(day);
  const std::chrono::hh_mm_ss clock(time - day);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()),
                static_cast<int>(clock.subseconds().count()));
  return text;
}

std::string utcSecondText(std::chrono::sys_seconds time) {
  // The millisecond form, without its ".000".
  std::string text = utcText(UtcTime(time));
  // The text ends in ".000Z": erasing four characters from the fifth last leaves the "Z".
  return text.erase(text.size() - 5, 4);
}

std::optional<UtcTime> parseTime(std::string_view text) {
  const std::optional<std::chrono::sys_days> day = takeDate(text);
  if (!day) return std::nullopt;
  std::chrono::nanoseconds sinceMidnight{0};
  // A date alone means midnight, and may still carry an offset: "2026-12-01+02:00" is 22:00 UTC on
  // 30 November.
  if (take(text, 'T')) {
    const std::optional<std::chrono::nanoseconds> time = takeTimeOfDay(text);
    if (!time) return std::nullopt;
    sinceMidnight = *time;
  }
  const std::optional<std::chrono::minutes> offset = takeOffset(text);
  if (!offset || !text.empty()) return std::nullopt;
  // The day and the time apart: nanoseconds since 1970 end in 2262.
  const UtcTime time =
      UtcTime(*day) + std::chrono::ceil<std::chrono::milliseconds>(sinceMidnight) - *offset;
  // Checked after rounding up and applying the offset, as either can leave the range:
  // 0000-01-01T00:00+02:00 falls in the year before 0. The rounding makes 08:30:00.0001 into
  // 08:30:00.001.
  if (time < kFirst || time > kLast) return std::nullopt;
  return time;
}

}  // namespace lumedra::service
