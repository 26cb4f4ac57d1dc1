#pragma once

// The ways the records read members of a decoded answer. Each reading throws an
// AppError naming the member when the value cannot be read.

#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

namespace readings {

// A JSON string taken unchanged; missing or null gives no value; any other
// kind fails.
std::optional<QString> readText(const nlohmann::json& object, std::string_view key);

// A JSON number at its value, or a JSON string holding a floating-point
// literal ("NaN" and "Infinity" included); white space around it is ignored.
double readNumber(const nlohmann::json& object, std::string_view key);

// readNumber, where null (or a missing member) says there is no value.
std::optional<double> readOptionalNumber(const nlohmann::json& object, std::string_view key);

// readNumber cut toward zero; NaN, infinities and values outside the 64-bit
// range fail.
std::int64_t readTruncated(const nlohmann::json& object, std::string_view key);

// A JSON integer, or a JSON string holding a decimal or 0x-hexadecimal
// integer; a JSON number with a fraction or exponent fails, even 2.0.
std::int64_t readInteger(const nlohmann::json& object, std::string_view key);

// The literal parsers behind the readings, for text already taken from JSON.
std::optional<double> parseDouble(std::string_view text);
std::optional<std::int64_t> parseInteger(std::string_view text);

// Fails unless the value is a JSON object; `what` names it in the error.
void requireObject(const nlohmann::json& value, std::string_view what);

}  // namespace readings
