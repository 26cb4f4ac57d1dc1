// JSON text written without a document must read byte for byte as
// nlohmann's dump of the same value: the answers built either way are one
// protocol.

#include <actions/json_text.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

namespace json_text = lumedra::service::json_text;

// Compares two serialisers for the same value: nlohmann's dump supplies the expected bytes, and
// the append functions under test fill an empty string with theirs. Numbers come from a
// hand-picked list and from a seeded generator, strings from a list weighted towards escapes and
// broken UTF-8. Every comparison is between texts, so values that double equality would confuse,
// such as NaN or 0.0 and -0.0, are still told apart.
std::string reference(const nlohmann::json& value) {
  // The indent of -1 gives the compact form, false leaves non-ASCII letters unescaped, and replace
  // substitutes U+FFFD for invalid UTF-8, where the default handler would throw.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string written(double value) {
  std::string out;
  json_text::appendNumber(out, value);
  return out;
}

std::string written(const std::string& text) {
  std::string out;
  json_text::appendString(out, text);
  return out;
}

TEST(JsonText, NumbersReadAsNlohmannWritesThem) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  // NaN and the infinities belong here because JSON has no number for them: nlohmann dumps null.
  const std::vector<double> values = {
      0.0, -0.0, 1.0, 2.0, 15.0, -2.5, 100.5, 0.1, 1.0 / 3, 123456789012345.0, 1e15, 1e16,
      1e21, 1e-4, 1.5e-4, 1e-5, 0.00012345, 5e-324, 2.2250738585072014e-308,
      1.7976931348623157e308, 9007199254740993.0, 600.0, 539.99, std::nan(""), kInfinity,
      -kInfinity};
  for (const double value : values) EXPECT_EQ(written(value), reference(value)) << value;
}

TEST(JsonText, RandomNumbersReadAsNlohmannWritesThem) {
  // The constant seed repeats the same values on every run, so a mismatch can be reproduced.
  std::mt19937_64 random(20261215);
  for (int i = 0; i < 100000; ++i) {
    const double anyBits = std::bit_cast<double>(random());
    // Gives hundredths from 0.00 to 999.99: a remainder of 12345 becomes 123.45. Raw bit patterns
    // would hardly ever produce such short decimals.
    const double points = static_cast<double>(random() % 100000) / 100;
    for (const double value : {anyBits, points}) {
      ASSERT_EQ(written(value), reference(value)) << value;
    }
  }
}

TEST(JsonText, StringsReadAsNlohmannWritesThem) {
  const std::vector<std::string> texts = {
      "",
      "José Núñez",
      "Íñigo Peña 😀",
      "quote \" back\\slash /",
      "\b\f\n\r\t",
      std::string("\x00\x01\x1f\x7f", 4),
      "\xff",                  // never UTF-8
      "Pe\xf1" "a",            // Latin-1, not UTF-8
      "\xc0\xaf",              // overlong
      "\xed\xa0\x80",          // surrogate
      "\xf4\x90\x80\x80",      // past U+10FFFF
      "\xe2\x82",              // cut short
  };
  for (const std::string& text : texts) EXPECT_EQ(written(text), reference(text)) << text;
}

}  // namespace
