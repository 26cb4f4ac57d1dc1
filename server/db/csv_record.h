#pragma once

// Splits one CSV line into fields: commas separate, a field in double quotes
// may hold commas and doubled quotes (""), blanks around fields are dropped.
// A record is one line. Throws std::invalid_argument on an unclosed quote.

#include <string>
#include <string_view>
#include <vector>

namespace lumedra::service {

std::vector<std::string> splitCsvLine(std::string_view line);

}  // namespace lumedra::service
