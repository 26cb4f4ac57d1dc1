#pragma once

// The periods that points run over: they start again at each period's
// start, midnight in one time zone, of each day, each week from Monday or
// each month. A day is not always 24 hours: starts are found on the zone's
// local time and turned back into UTC by its rules (the system's tzdata).

#include <chrono>
#include <string>
#include <string_view>

namespace date {
class time_zone;
}

namespace lumedra::service {

enum class PointsPeriod { Day, Week, Month };

using Seconds = std::chrono::sys_seconds;

class PointsCalendar {
public:
  // Throws ConfigError for a zone the system's tzdata does not know, or,
  // with an empty name (the machine's zone), for a machine whose zone
  // cannot be read.
  PointsCalendar(PointsPeriod period, const std::string& zoneName);

  // "day", "week" or "month".
  std::string_view periodName() const;
  // The start of the period that holds `moment`.
  Seconds startOf(Seconds moment) const;
  // The start of the period before the one that starts at `start`.
  Seconds startBefore(Seconds start) const;
  // ISO 8601 in the zone, with its offset then: "2026-12-01T00:00:00-06:00".
  std::string localText(Seconds moment) const;

private:
  PointsPeriod period_;
  const date::time_zone* zone_;
};

// The names the configuration gives the periods.
std::string_view periodName(PointsPeriod period);

}  // namespace lumedra::service
