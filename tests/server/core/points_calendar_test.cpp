// The periods points run over, in zones whose clocks change: each period
// begins at local midnight, whatever the day's length.

#include <core/points_calendar.h>
#include <core/utc_time.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace lumedra::service;
using namespace std::chrono_literals;

// Takes only text that parseTime accepts, as the result is dereferenced at once. Flooring to whole
// seconds gives the calendar's own time type, so that instants compare exactly.
Seconds at(const char* text) {
  return std::chrono::floor<std::chrono::seconds>(*parseTime(text));
}

struct PeriodCase {
  const char* name;
  const char* zone;
  PointsPeriod period;
  // Any offset will do, as only the instant counts: 2026-12-01T03:00:00Z is still 21:00 on
  // November 30 in Mexico City, so its month begins on November 1.
  const char* now;
  const char* start;     // in the zone, with its offset
  const char* previous;  // the period before's start
  // Elapsed time between the two starts, not calendar days: March 2026 in Madrid has 31 * 24 - 1 =
  // 743 hours.
  std::chrono::hours length;  // of the period before
};

// Mexico City kept summer time until 2022: 2021-04-04 lost an hour at 02:00,
// 2021-10-31 gained one. Madrid's clocks change at 02:00 and 03:00; Santiago's
// at midnight, which it skips (the day begins at 01:00).
const std::vector<PeriodCase> kPeriods = {
    {"day_of_23_hours", "America/Mexico_City", PointsPeriod::Day, "2021-04-05T09:30:00-05:00",
     "2021-04-05T00:00:00-05:00", "2021-04-04T00:00:00-06:00", 23h},
    {"day_of_25_hours", "America/Mexico_City", PointsPeriod::Day, "2021-11-01T09:30:00-06:00",
     "2021-11-01T00:00:00-06:00", "2021-10-31T00:00:00-05:00", 25h},
    {"day_of_23_hours_itself", "America/Mexico_City", PointsPeriod::Day,
     "2021-04-04T23:59:59-05:00", "2021-04-04T00:00:00-06:00", "2021-04-03T00:00:00-06:00", 24h},
    {"madrid_day_after_spring", "Europe/Madrid", PointsPeriod::Day, "2026-03-30T00:00:00+02:00",
     "2026-03-30T00:00:00+02:00", "2026-03-29T00:00:00+01:00", 23h},
    {"madrid_day_after_autumn", "Europe/Madrid", PointsPeriod::Day, "2026-10-26T08:00:00+01:00",
     "2026-10-26T00:00:00+01:00", "2026-10-25T00:00:00+02:00", 25h},
    {"midnight_skipped", "America/Santiago", PointsPeriod::Day, "2022-09-11T12:00:00-03:00",
     "2022-09-11T01:00:00-03:00", "2022-09-10T00:00:00-04:00", 24h},
    {"week_from_monday", "Europe/Madrid", PointsPeriod::Week, "2026-04-01T10:00:00+02:00",
     "2026-03-30T00:00:00+02:00", "2026-03-23T00:00:00+01:00", 167h},
    {"week_on_sunday_night", "Europe/Madrid", PointsPeriod::Week, "2026-03-29T23:59:59+02:00",
     "2026-03-23T00:00:00+01:00", "2026-03-16T00:00:00+01:00", 168h},
    {"week_after_autumn", "America/New_York", PointsPeriod::Week, "2026-11-02T00:00:00-05:00",
     "2026-11-02T00:00:00-05:00", "2026-10-26T00:00:00-04:00", 169h},
    {"month", "America/Mexico_City", PointsPeriod::Month, "2026-12-18T09:30:00-06:00",
     "2026-12-01T00:00:00-06:00", "2026-11-01T00:00:00-06:00", 720h},
    {"month_of_the_spring_change", "Europe/Madrid", PointsPeriod::Month,
     "2026-04-01T00:00:00+02:00", "2026-04-01T00:00:00+02:00", "2026-03-01T00:00:00+01:00", 743h},
    {"month_before_in_utc", "America/Mexico_City", PointsPeriod::Month,
     "2026-12-01T03:00:00Z", "2026-11-01T00:00:00-06:00", "2026-10-01T00:00:00-06:00", 744h},
};

class PeriodTest : public testing::TestWithParam<PeriodCase> {};

// For day_of_23_hours, now is 2021-04-05 09:30 at -05:00. Its day starts at 05:00Z and the day
// before at 06:00Z on April 4, since midnight was then at -06:00: 23 hours apart, where
// subtracting a fixed 24 would miss local midnight.
TEST_P(PeriodTest, BeginsAtLocalMidnight) {
  const PeriodCase& c = GetParam();
  const PointsCalendar calendar(c.period, c.zone);
  const Seconds start = calendar.startOf(at(c.now));
  // The text checks the local hour and the offset in force at that moment; the comparison after it
  // checks the instant itself.
  EXPECT_EQ(calendar.localText(start), c.start);
  EXPECT_EQ(start, at(c.start));
  const Seconds previous = calendar.startBefore(start);
  EXPECT_EQ(calendar.localText(previous), c.previous);
  EXPECT_EQ(start - previous, c.length);
  EXPECT_EQ(calendar.startOf(start), start) << "a period's start is in that period";
  // With the line above, this pins the boundary: a start belongs to the period it opens, and no
  // second lies between two periods.
  EXPECT_EQ(calendar.startOf(start - 1s), previous) << "the second before is in the previous one";
}

// The row's name becomes the end of the test's name, so it must be unique and hold only letters,
// digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Zones, PeriodTest, testing::ValuesIn(kPeriods),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST(PointsCalendar, WritesTimesInTheZoneWithItsOffset) {
  const PointsCalendar calendar(PointsPeriod::Month, "America/Mexico_City");
  EXPECT_EQ(calendar.localText(at("2026-12-18T15:30:00Z")), "2026-12-18T09:30:00-06:00");
  EXPECT_EQ(calendar.periodName(), "month");
  // UTC is written as a zone like the others, with +00:00 and not Z.
  EXPECT_EQ(PointsCalendar(PointsPeriod::Day, "UTC").localText(at("2026-12-18T15:30:00Z")),
            "2026-12-18T15:30:00+00:00");
}

TEST(PointsCalendar, RefusesAZoneTheSystemDoesNotKnow) {
  // The zone is looked up on construction, so a misspelt one fails there and not at the first time
  // asked for.
  EXPECT_THROW(PointsCalendar(PointsPeriod::Day, "Mars/Olympus_Mons"), std::exception);
}

}  // namespace
