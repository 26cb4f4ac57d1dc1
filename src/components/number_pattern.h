#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// Whole numbers written with the pattern "#,###" of English (United States):
// 1500 is "1,500", 999 is "999", -1500 is "-1,500".
namespace number_pattern {
QString format(std::int64_t value);

// Reads a text written that way (or typed as plain digits, leading zeros
// allowed); none when it is not a whole number that fits 64 bits.
std::optional<std::int64_t> parse(const QString& text);
}  // namespace number_pattern
