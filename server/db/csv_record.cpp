/*
 * Walks one index along the line: blanks are skipped, a quoted or bare field is read, and the
 * index moves to the next comma, or to npos after the last field. At least one field comes back,
 * and a trailing comma adds an empty one: "a,b," gives "a", "b" and "".
 */
#include "db/csv_record.h"

#include "core/text.h"

#include <stdexcept>

namespace lumedra::service {
namespace {

// Reads a quoted field starting at the opening quote; leaves `at` after the
// closing one.
std::string quotedField(std::string_view line, std::size_t& at) {
  std::string field;
  for (++at; at < line.size(); ++at) {
    if (line[at] != '"') {
      field += line[at];
    } else if (at + 1 < line.size() && line[at + 1] == '"') {
      field += '"';
      ++at;
    } else {
      ++at;
      return field;
    }
  }
  throw std::invalid_argument("unclosed quote");
}

}  // namespace

std::vector<std::string> splitCsvLine(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t at = 0;
  while (true) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    std::string field;
    if (at < line.size() && line[at] == '"') {
      field = quotedField(line, at);
      const std::size_t comma = line.find(',', at);
      // Without another comma, comma is npos and the difference is a huge count, which substr cuts
      // to the end of the line.
      if (!trimmed(line.substr(at, comma - at)).empty()) {
        throw std::invalid_argument("text after a closing quote");
      }
      at = comma;
    } else {
      const std::size_t comma = line.find(',', at);
      field = trimmed(line.substr(at, comma - at));
      at = comma;
    }
    fields.push_back(std::move(field));
    if (at == std::string_view::npos) return fields;
    ++at;
  }
}

}  // namespace lumedra::service
