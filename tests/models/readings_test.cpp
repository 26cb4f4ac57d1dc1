/*
 * Pins down how one member of a JSON object is read as a floating-point number, a truncated
 * integer, a strict integer or an optional text. The numeric readings are driven by tables: each
 * row's JSON text is placed in an object as member "v", parsed and read, and a row without an
 * expected value must end in AppError. The text reading alone treats null and a missing member as
 * no value instead of a failure.
 */
#include "backend/app_error.h"
#include "models/json_readings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

using nlohmann::json;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct NumberCase {
  const char* member;  // JSON text of the member "v"
  std::optional<double> expected;  // none: the reading fails
};

// Each table has its own fixture class, which keeps the rows apart and lets all three
// instantiations use the prefix Cases.
class NumberReading : public testing::TestWithParam<NumberCase> {};

TEST_P(NumberReading, ReadsJsonNumbersAndNumericTexts) {
  const auto object = json::parse(std::string("{\"v\":") + GetParam().member + "}");
  // Returns early because the expected value is dereferenced below, which an empty optional does
  // not allow.
  if (!GetParam().expected) {
    EXPECT_THROW(readings::readNumber(object, "v"), AppError);
    return;
  }
  const double value = readings::readNumber(object, "v");
  // NaN is unequal even to itself, so EXPECT_EQ could not pass for it.
  if (std::isnan(*GetParam().expected)) {
    EXPECT_TRUE(std::isnan(value));
  } else {
    EXPECT_EQ(value, *GetParam().expected);
  }
}

// Numeric texts may have blanks around them, and those out of range go to infinity or zero. 1e400
// is quoted because the JSON parser itself refuses it as a bare number. NaN is accepted in that
// spelling only, "nan" is not, and a decimal comma fails. 18446744073709551615 is the largest
// unsigned 64-bit integer; as a double, both sides round to 2^64.
INSTANTIATE_TEST_SUITE_P(
    Cases, NumberReading,
    testing::Values(NumberCase{"12", 12.0}, NumberCase{"12.5", 12.5},
                    NumberCase{"\"12.5\"", 12.5}, NumberCase{"\" 7 \"", 7.0},
                    NumberCase{"\"\\t-3.5e2\\n\"", -350.0}, NumberCase{"\"+4\"", 4.0},
                    NumberCase{"\".5\"", 0.5}, NumberCase{"\"5.\"", 5.0},
                    NumberCase{"\"NaN\"", kNaN}, NumberCase{"\"Infinity\"", kInf},
                    NumberCase{"\"-Infinity\"", -kInf}, NumberCase{"\"1e400\"", kInf},
                    NumberCase{"\"-1e400\"", -kInf}, NumberCase{"\"1e-400\"", 0.0},
                    NumberCase{"-0.25", -0.25}, NumberCase{"18446744073709551615", 18446744073709551615.0},
                    NumberCase{"null", std::nullopt}, NumberCase{"true", std::nullopt},
                    NumberCase{"false", std::nullopt}, NumberCase{"\"\"", std::nullopt},
                    NumberCase{"\"   \"", std::nullopt}, NumberCase{"\"abc\"", std::nullopt},
                    NumberCase{"\"12,5\"", std::nullopt}, NumberCase{"\"1e\"", std::nullopt},
                    NumberCase{"\"0x10\"", std::nullopt}, NumberCase{"\"nan\"", std::nullopt},
                    NumberCase{"\".\"", std::nullopt}, NumberCase{"\"--1\"", std::nullopt},
                    NumberCase{"[1]", std::nullopt}, NumberCase{"{\"a\":1}", std::nullopt}));

TEST(NumberReadingTest, MissingMemberFails) {
  EXPECT_THROW(readings::readNumber(json::object(), "v"), AppError);
}

struct TruncationCase {
  const char* member;
  std::optional<std::int64_t> expected;
};

class Truncation : public testing::TestWithParam<TruncationCase> {};

// Truncation drops the fraction, so "-3.7" gives -3, where rounding down would give -4.
TEST_P(Truncation, CutsTowardZeroAndRefusesWhatDoesNotFit) {
  const auto object = json::parse(std::string("{\"v\":") + GetParam().member + "}");
  if (GetParam().expected) {
    EXPECT_EQ(readings::readTruncated(object, "v"), *GetParam().expected);
  } else {
    EXPECT_THROW(readings::readTruncated(object, "v"), AppError);
  }
}

// The bounds are not symmetric in a double: -2^63 is exact and fits, while 2^63-1 has no exact
// double and rounds up to 2^63, one past the largest value. Infinity and NaN have no integer to be
// cut to, though readNumber accepts both.
INSTANTIATE_TEST_SUITE_P(
    Cases, Truncation,
    testing::Values(TruncationCase{"1500.9", 1500}, TruncationCase{"\"-3.7\"", -3},
                    TruncationCase{"\"1e3\"", 1000}, TruncationCase{"0", 0},
                    TruncationCase{"9223372036854775807", std::nullopt},  // rounds to 2^63
                    TruncationCase{"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
                    TruncationCase{"\"9.3e18\"", std::nullopt}, TruncationCase{"1e300", std::nullopt},
                    TruncationCase{"\"Infinity\"", std::nullopt},
                    TruncationCase{"\"-Infinity\"", std::nullopt},
                    TruncationCase{"\"NaN\"", std::nullopt}, TruncationCase{"null", std::nullopt}));

struct IntegerCase {
  const char* member;
  std::optional<std::int64_t> expected;
};

class IntegerReading : public testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerReading, AcceptsIntegersAndIntegerTextsOnly) {
  const auto object = json::parse(std::string("{\"v\":") + GetParam().member + "}");
  if (GetParam().expected) {
    EXPECT_EQ(readings::readInteger(object, "v"), *GetParam().expected);
  } else {
    EXPECT_THROW(readings::readInteger(object, "v"), AppError);
  }
}

// The kind counts, not only the value: 2.0 and 1e3 are floating-point in JSON and fail although
// they are whole. Hexadecimal is allowed in texts, with the sign before the prefix: "-0x1F" is
// -(16 + 15) = -31. 9223372036854775808 is one above the signed maximum and must fail, not wrap
// round to a negative number.
INSTANTIATE_TEST_SUITE_P(
    Cases, IntegerReading,
    testing::Values(IntegerCase{"0", 0}, IntegerCase{"\"0\"", 0}, IntegerCase{"\" 0 \"", 0},
                    IntegerCase{"\"0x1F\"", 31}, IntegerCase{"\"0X1f\"", 31},
                    IntegerCase{"\"-0x1F\"", -31}, IntegerCase{"-1", -1}, IntegerCase{"7", 7},
                    IntegerCase{"\"+7\"", 7},
                    IntegerCase{"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
                    IntegerCase{"9223372036854775808", std::nullopt},
                    IntegerCase{"2.0", std::nullopt}, IntegerCase{"2.5", std::nullopt},
                    IntegerCase{"1e3", std::nullopt}, IntegerCase{"null", std::nullopt},
                    IntegerCase{"true", std::nullopt}, IntegerCase{"\"\"", std::nullopt},
                    IntegerCase{"\"0x\"", std::nullopt}, IntegerCase{"\"2.0\"", std::nullopt},
                    IntegerCase{"\"1 2\"", std::nullopt}, IntegerCase{"\"+-1\"", std::nullopt},
                    IntegerCase{"[0]", std::nullopt}));

TEST(IntegerReadingTest, MissingMemberFails) {
  EXPECT_THROW(readings::readInteger(json::object(), "v"), AppError);
}

TEST(TextReadingTest, DistinguishesNoValueFromEmptyText) {
  const auto object = json::parse(R"({"empty":"","null":null,"name":" Ana "})");
  // A null QString equals an empty one, so this compares the content only; the next line states
  // that a value is present.
  EXPECT_EQ(readings::readText(object, "empty"), QString());
  EXPECT_TRUE(readings::readText(object, "empty").has_value());
  EXPECT_FALSE(readings::readText(object, "null").has_value());
  EXPECT_FALSE(readings::readText(object, "missing").has_value());
  // Blanks are kept here, whereas the numeric readings ignore them around a number.
  EXPECT_EQ(readings::readText(object, "name"), QStringLiteral(" Ana "));
}

TEST(TextReadingTest, OtherKindsFail) {
  // Nothing is converted to text: 12 must fail and not become "12". The member is streamed into
  // the message so that a failure tells which kind it was.
  for (const char* member : {"12", "true", "false", "[]", "{}", "1.5"}) {
    const auto object = json::parse(std::string("{\"v\":") + member + "}");
    EXPECT_THROW(readings::readText(object, "v"), AppError) << member;
  }
}

TEST(ReadingErrorsTest, NameTheMemberAndCarryATrace) {
  try {
    readings::readNumber(json::parse(R"({"puntos_reales":"abc"})"), "puntos_reales");
    // Without this, a reading that stopped throwing would let the test pass with nothing checked.
    FAIL() << "expected a failure";
  } catch (const AppError& error) {
    EXPECT_TRUE(error.text().contains(QStringLiteral("puntos_reales"))) << error.what();
    EXPECT_FALSE(error.traceText().isEmpty());
  }
}

}  // namespace
