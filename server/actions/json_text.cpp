/*
 * Appends JSON strings, numbers and keys to a caller's string without building a document.
 * appendString first checks the whole text as UTF-8: well-formed text is copied in runs with
 * escapes between them, while malformed text goes through nlohmann's own dump, which decides where
 * the replacement characters fall.
 */
#include "actions/json_text.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>

namespace lumedra::service::json_text {
namespace {

bool continuation(unsigned char byte, unsigned char low = 0x80, unsigned char high = 0xBF) {
  return byte >= low && byte <= high;
}

// Length of the well-formed UTF-8 sequence that a byte from 0x80 up leads
// at `at` (RFC 3629: no overlong forms, no surrogates, nothing past
// U+10FFFF), or 0.
std::size_t sequenceLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) {
    // Past the end this reads as 0, which none of the continuation ranges accepts, so a sequence
    // cut off by the end of the text counts as malformed.
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0;
  };
  const unsigned char lead = byte(0);
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(byte(1)) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    // The second byte carries the narrower limits: E0 80 would encode a value that fits in fewer
    // bytes, and ED A0 would begin a surrogate.
    const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
    return continuation(byte(1), low, high) && continuation(byte(2)) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
    return continuation(byte(1), low, high) && continuation(byte(2)) && continuation(byte(3))
               ? 4
               : 0;
  }
  return 0;
}

bool validUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    const std::size_t length = sequenceLength(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

bool needsEscape(char c) {
  return static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\';
}

void appendEscaped(std::string& out, char c) {
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
  }
  constexpr std::string_view kHex = "0123456789abcdef";
  out += "\\u00";
  out += kHex[static_cast<unsigned char>(c) >> 4];
  out += kHex[static_cast<unsigned char>(c) & 0xF];
}

}  // namespace

void appendString(std::string& out, std::string_view text) {
  if (!validUtf8(text)) {
    out += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return;
  }
  out += '"';
  // Runs that need no escape go in whole.
  std::size_t run = 0;
  // For a"b the quote at 1 sends out the run a and then its escape, and `run` becomes 2, so the b
  // goes out after the loop.
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (!needsEscape(text[at])) continue;
    out += text.substr(run, at - run);
    appendEscaped(out, text[at]);
    run = at + 1;
  }
  out += text.substr(run);
  out += '"';
}

void appendNumber(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // nlohmann's own digits (Grisu2, not always the shortest) and layout:
  // std::to_chars would at times write one digit less.
  std::array<char, 64> text{};
  // to_chars writes no terminating null, so the returned end alone marks the length.
  char* end = nlohmann::detail::to_chars(text.data(), text.data() + text.size(), value);
  out.append(text.data(), end);
}

void appendKey(std::string& out, std::string_view name) {
  out += '"';
  out += name;
  out += "\":";
}

}  // namespace lumedra::service::json_text
