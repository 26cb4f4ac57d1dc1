/*
 * Cleans up white space in text; both functions share one set of blanks, and oneLine relies on
 * trimmed having run first.
 */
#include "core/text.h"

namespace lumedra::service {
namespace {

constexpr std::string_view kBlanks = " \t\r\n\f\v";

}  // namespace

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlanks);
  return std::string(text.substr(first, last - first + 1));
}

std::string oneLine(std::string_view text) {
  std::string line;
  for (const char c : trimmed(text)) {
    const bool blank = kBlanks.find(c) != std::string_view::npos;
    // The line is never empty here, since trimmed text starts with a non-blank. "a\t\n b" becomes
    // "a b".
    if (blank && line.back() == ' ') continue;
    line += blank ? ' ' : c;
  }
  return line;
}

}  // namespace lumedra::service
