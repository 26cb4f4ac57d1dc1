#pragma once

// consultaHistorial: the periods a request compares, the windows of history
// they read, and the answer's text.

#include "core/points_calendar.h"
#include "db/history_query.h"
#include "db/store.h"

#include <string>
#include <vector>

namespace lumedra::service {

struct HistoryPeriods {
  Seconds now;
  // The current period's start.
  Seconds start;
  // The earlier periods' starts, newest first.
  std::vector<Seconds> earlier;
};

HistoryPeriods historyPeriods(const PointsCalendar& calendar, Seconds now, int count);

// First the previous period up to the same time elapsed since its start as
// now since the current one's, cut at its end when it is shorter; then each
// earlier period whole, newest first. A row of an earlier period never
// counts: points start again with each period.
std::vector<HistoryWindow> historyWindows(const HistoryPeriods& periods);

// Written straight as text, as the points answer is: a branch may have a
// thousand operators.
std::string historyAnswer(const std::string& branch, const std::string& tipo,
                          const PointsCalendar& calendar, const HistoryPeriods& periods,
                          const std::vector<OperatorHistory>& operators);

}  // namespace lumedra::service
