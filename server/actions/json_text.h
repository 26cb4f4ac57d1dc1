#pragma once

// JSON text written straight into a string, byte for byte as nlohmann's
// dump(-1, ' ', false, error_handler_t::replace) writes it: the busiest
// answer is built without a document, and still reads the same as the rest.

#include <string>
#include <string_view>

namespace lumedra::service::json_text {

// Quoted and escaped; letters outside ASCII stay UTF-8, invalid UTF-8
// becomes U+FFFD.
void appendString(std::string& out, std::string_view text);
// Digits that read back as the same value; an integral value keeps ".0", so
// that 2.0 never reads as the integer 2. NaN and infinities are null.
void appendNumber(std::string& out, double value);
// "name": for the protocol's member names, plain ASCII with nothing to
// escape.
void appendKey(std::string& out, std::string_view name);

}  // namespace lumedra::service::json_text
