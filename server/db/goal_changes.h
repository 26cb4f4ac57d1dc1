#pragma once

// The record of goal changes: one row per save, written in the save's own
// transaction, so the record and the goals never disagree.

#include "core/utc_time.h"
#include "db/dataset.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace lumedra::service {

// Who asked for a change.
struct ChangeOrigin {
  std::string client;       // the client's address
  std::string certificate;  // the client certificate's subject; empty without one
  int port = 0;             // the service's port it came to
};

struct GoalChange {
  std::string time;  // UTC, to the millisecond
  std::string branch;
  Goals before;
  Goals after;
  ChangeOrigin origin;
};

// Which rows to read; empty members select every row.
struct GoalChangeFilter {
  std::string branch;
  std::optional<UtcTime> since;  // the rows at or after it
};

// RFC 4180 CSV, a header line first, each line ended by CRLF.
void writeGoalChangesCsv(std::ostream& out, const std::vector<GoalChange>& changes);

}  // namespace lumedra::service
