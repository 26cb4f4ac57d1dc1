/*
 * Finds where a points period starts by going from UTC to the zone's local date, back to the first
 * day of the period, and from that day's midnight to UTC again. Working on dates keeps the result
 * right when a clock change falls inside the period.
 */
#include "core/points_calendar.h"

#include "core/config.h"

#include <date/tz.h>

#include <stdexcept>

namespace lumedra::service {
namespace {

const date::time_zone* zoneNamed(const std::string& name) {
  if (name.empty()) {
    try {
      return date::current_zone();
    } catch (const std::exception& error) {
      throw ConfigError(std::string("the machine's time zone cannot be read (") + error.what() +
                        "): name one in \"time_zone\"");
    }
  }
  // Either lookup's failure becomes a ConfigError that names the setting to correct.
  try {
    return date::locate_zone(name);
  } catch (const std::exception&) {
    throw ConfigError("\"time_zone\": \"" + name + "\" is not a time zone of the system's tzdata");
  }
}

date::local_days firstDay(PointsPeriod period, date::local_days day) {
  switch (period) {
    case PointsPeriod::Day:
      return day;
    case PointsPeriod::Week:
      // Weekday subtraction wraps round the week and gives 0 to 6 days: Sunday minus Monday is 6,
      // so a Sunday belongs to the week begun six days earlier.
      return day - (date::weekday(day) - date::Monday);
    case PointsPeriod::Month: {
      const date::year_month_day date(day);
      return date::local_days(date.year() / date.month() / 1);
    }
  }
  throw std::logic_error("unknown points period");
}

}  // namespace

std::string_view periodName(PointsPeriod period) {
  switch (period) {
    case PointsPeriod::Day: return "day";
    case PointsPeriod::Week: return "week";
    case PointsPeriod::Month: return "month";
  }
  throw std::logic_error("unknown points period");
}

PointsCalendar::PointsCalendar(PointsPeriod period, const std::string& zoneName)
    : period_(period), zone_(zoneNamed(zoneName)) {}

std::string_view PointsCalendar::periodName() const { return service::periodName(period_); }

Seconds PointsCalendar::startOf(Seconds moment) const {
  const date::local_days day = date::floor<date::days>(zone_->to_local(moment));
  // A midnight the clocks skip begins the day at the change; of a midnight
  // they repeat, the first.
  return zone_->to_sys(firstDay(period_, day), date::choose::earliest);
}

Seconds PointsCalendar::startBefore(Seconds start) const {
  // One second before a period's start lies in the period before, however long that was. From a
  // moment later in a period, this would give that same period's start.
  return startOf(start - std::chrono::seconds(1));
}

std::string PointsCalendar::localText(Seconds moment) const {
  return date::format("%FT%T%Ez", date::make_zoned(zone_, moment));
}

}  // namespace lumedra::service
