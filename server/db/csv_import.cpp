/*
 * Turns import text into a Dataset one line at a time: the line is split into fields, its first
 * field picks the record kind, and each remaining field passes through a converter that returns a
 * value or throws. A throw costs only that line: its message is gathered and reading goes on, so
 * one run reports the bad lines together. The Dataset is returned only when no line failed.
 * Records are not compared with each other, so a repeated record or a branch code without its
 * sucursal line passes through to the loader.
 */
#include "db/csv_import.h"

#include "core/utc_time.h"
#include "db/csv_record.h"

#include "protocol/protocol.h"

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

namespace lumedra::service {
namespace {

using Fields = std::vector<std::string>;

// Derives from std::invalid_argument, the type splitCsvLine throws, so the one catch in
// parseImport takes bad fields and bad quoting alike.
class RowError : public std::invalid_argument {
public:
  using std::invalid_argument::invalid_argument;
};

// Branch codes travel as integers in the goal actions, so a code must be the
// canonical decimal text of a 64-bit integer ("12", not "012" or "+12").
std::string branchCode(const std::string& field) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  // from_chars stops at the first character it cannot use, so the end check refuses "12a". The
  // round trip refuses the rest: "-0" parses to 0, whose text "0" differs from the field.
  if (field.empty() || error != std::errc() || end != field.data() + field.size() ||
      std::to_string(value) != field) {
    throw RowError("branch code \"" + field + "\" is not a decimal integer");
  }
  return field;
}

std::string name(const std::string& field, const char* what) {
  if (field.empty()) throw RowError(std::string(what) + " is empty");
  return field;
}

// Keeps the number and not its text, so "007" is accepted here as 7. A value beyond 64 bits is
// refused through the error code.
std::int64_t goal(const std::string& field) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (field.empty() || error != std::errc() || end != field.data() + field.size()) {
    throw RowError("goal \"" + field + "\" is not an integer");
  }
  return value;
}

double points(const std::string& field) {
  double value = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  // from_chars also reads "inf" and "nan" as doubles, hence the finite check. A quoted "1,5" stops
  // at the comma after 1 and fails the end check.
  if (field.empty() || error != std::errc() || end != field.data() + field.size() ||
      !std::isfinite(value)) {
    throw RowError("points \"" + field + "\" is not a number (use a decimal point)");
  }
  return value;
}

// The history keeps moments to the second.
std::chrono::sys_seconds moment(const std::string& field) {
  const std::optional<UtcTime> time = parseTime(field);
  if (!time) throw RowError("moment \"" + field + "\" is not a time in ISO 8601");
  // A parsed 10:00:05.250 floors to 10:00:05, differs from the original and is refused instead of
  // being shortened silently.
  const auto second = std::chrono::floor<std::chrono::seconds>(*time);
  if (second != *time) throw RowError("moment \"" + field + "\" has a fraction of a second");
  return second;
}

std::string tipo(const std::string& field) {
  if (field != protocol::tipo::kLocal && field != protocol::tipo::kForaneo) {
    throw RowError("type \"" + field + "\" is neither \"Local\" nor \"Foráneo\"");
  }
  return field;
}

bool active(const std::string& field) {
  if (field != "1" && field != "0") throw RowError("active must be 1 or 0");
  return field == "1";
}

void requireFieldCount(const Fields& fields, std::size_t count) {
  // Must run before fields past the first are read by index. The count includes the kind itself;
  // fields[0] exists because splitCsvLine returns at least one field.
  if (fields.size() != count) {
    throw RowError(fields[0] + " takes " + std::to_string(count) + " fields, not " +
                   std::to_string(fields.size()));
  }
}

void addRecord(const Fields& fields, int line, Dataset& dataset) {
  const std::string& kind = fields[0];
  if (kind == "sucursal") {
    requireFieldCount(fields, 6);
    // The converters run left to right inside the braces and before push_back, so the leftmost bad
    // field is the one reported and a failed line adds nothing to the Dataset.
    dataset.branches.push_back({branchCode(fields[1]), name(fields[2], "branch name"),
                                Goals{goal(fields[3]), goal(fields[4]), goal(fields[5])}, line});
  } else if (kind == "operador") {
    requireFieldCount(fields, 5);
    dataset.operators.push_back({branchCode(fields[1]), name(fields[2], "operator name"),
                                 tipo(fields[3]), active(fields[4]), line});
  } else if (kind == "puntos") {
    requireFieldCount(fields, 5);
    dataset.points.push_back({branchCode(fields[1]), name(fields[2], "operator name"),
                              points(fields[3]), points(fields[4]), line});
  } else if (kind == "historial") {
    requireFieldCount(fields, 6);
    dataset.history.push_back({branchCode(fields[1]), name(fields[2], "operator name"),
                               moment(fields[3]), points(fields[4]), points(fields[5]), line});
  } else {
    throw RowError("unknown record kind \"" + kind +
                   "\" (expected sucursal, operador, puntos or historial)");
  }
}

void dropByteOrderMark(std::string& text) {
  // Left in place, the mark would become part of the first kind and make it unknown.
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
}

}  // namespace

Dataset parseImport(std::istream& in) {
  Dataset dataset;
  std::string errors;
  std::string text;
  for (int line = 1; std::getline(in, text); ++line) {
    if (line == 1) dropByteOrderMark(text);
    // getline removes only the \n. Without this a blank line of a CRLF file would still hold a \r
    // and not count as blank.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    // The blank test comes first, so front() is not called on an empty string. A # counts only in
    // the first column: " # note" is read as a record and refused.
    if (text.find_first_not_of(" \t") == std::string::npos || text.front() == '#') continue;
    try {
      addRecord(splitCsvLine(text), line, dataset);
    } catch (const std::invalid_argument& error) {
      errors += "line " + std::to_string(line) + ": " + error.what() + "\n";
    }
  }
  if (!errors.empty()) throw ImportError(errors);
  return dataset;
}

}  // namespace lumedra::service
