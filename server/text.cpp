/*
 * Strips blanks from both ends of a text; inner blanks stay, and an all-blank text gives an empty
 * string.
 */
#include "text.h"

namespace lumedra::service {

std::string trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlanks);
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace lumedra::service
