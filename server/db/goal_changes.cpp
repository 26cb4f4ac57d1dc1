/*
 * Writes the header and then one row per change, in the order given. Text goes through field(),
 * which quotes where needed; integers are written directly. The order of the writes must match the
 * columns in kHeader.
 */
#include "db/goal_changes.h"

#include <string_view>

namespace lumedra::service {
namespace {

constexpr std::string_view kHeader =
    "time,branch,base_before,optima_before,ideal_before,base,optima,ideal,client,certificate,port";

void field(std::ostream& out, std::string_view text) {
  // Plain text stays bare. CN=a,O=b is wrapped in quotes for its comma, and a"b becomes "a""b".
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out << text;
    return;
  }
  out << '"';
  for (const char c : text) {
    if (c == '"') out << '"';
    out << c;
  }
  out << '"';
}

}  // namespace

void writeGoalChangesCsv(std::ostream& out, const std::vector<GoalChange>& changes) {
  out << kHeader << "\r\n";
  for (const GoalChange& change : changes) {
    field(out, change.time);
    out << ',';
    field(out, change.branch);
    out << ',' << change.before.base << ',' << change.before.optima << ',' << change.before.ideal
        << ',' << change.after.base << ',' << change.after.optima << ',' << change.after.ideal
        << ',';
    field(out, change.origin.client);
    out << ',';
    field(out, change.origin.certificate);
    out << ',' << change.origin.port << "\r\n";
  }
}

}  // namespace lumedra::service
