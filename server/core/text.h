#pragma once

#include <string>
#include <string_view>

namespace lumedra::service {

// Without blanks, tabs and line breaks at either end.
std::string trimmed(std::string_view text);

// Trimmed, each run of blanks, tabs and line breaks inside made one blank:
// messages of libraries that span lines, for a log of one line per event.
std::string oneLine(std::string_view text);

}  // namespace lumedra::service
