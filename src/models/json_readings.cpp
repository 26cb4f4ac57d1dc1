/*
 * Reads typed values out of JSON objects and throws AppError naming the member when one does not
 * fit. Numbers may come as JSON numbers or as text; the text goes through parseDouble() or
 * parseInteger(), which return no value instead of throwing. The read functions turn that into an
 * error through fail(). They look members up by key, so callers check with requireObject() first.
 */
#include "models/json_readings.h"

#include "backend/app_error.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace readings {
namespace {

using nlohmann::json;

QString qs(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Never returns, so callers can use the value straight after the check that calls it.
[[noreturn]] void fail(std::string_view key, const QString& why) {
  throw AppError(QStringLiteral("El miembro \"%1\" %2").arg(qs(key), why));
}

QString kindOf(const json& value) { return QString::fromUtf8(value.type_name()); }

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Takes an optional sign off the front; true when it was a minus.
bool takeSign(std::string_view& text) {
  if (text.empty() || (text.front() != '+' && text.front() != '-')) return false;
  const bool negative = text.front() == '-';
  text.remove_prefix(1);
  return negative;
}

// Checks digits [. digits] [e [sign] digits] with at least one mantissa digit.
bool isDecimalLiteral(std::string_view text) {
  // Guards from_chars, which would also take "inf" and "nan". "5." and ".5" pass.
  std::size_t i = 0;
  std::size_t mantissaDigits = 0;
  while (i < text.size() && isDigit(text[i])) ++i, ++mantissaDigits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && isDigit(text[i])) ++i, ++mantissaDigits;
  }
  // Rejects a lone "." and an exponent with nothing before it.
  if (mantissaDigits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t exponentStart = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    // "1e" and "1e+" have no exponent digits.
    if (i == exponentStart) return false;
  }
  return i == text.size();
}

// A valid literal that from_chars finds out of range is either too large
// (infinity) or too small (zero); its decimal magnitude tells which.
double outOfRangeValue(std::string_view literal) {
  long long exponent = 0;
  const auto e = literal.find_first_of("eE");
  if (e != std::string_view::npos) {
    std::string_view digits = literal.substr(e + 1);
    const bool negative = takeSign(digits);
    long long magnitude = 0;
    // The cap keeps a very long exponent from overflowing; it is applied at each digit, so the
    // product stays near ten times the cap.
    for (char c : digits) magnitude = std::min(magnitude * 10 + (c - '0'), 1'000'000'000LL);
    exponent = negative ? -magnitude : magnitude;
  }
  const std::string_view mantissa = literal.substr(0, e);
  // Without a point, find() gives npos and the minimum puts the point at the end of the mantissa.
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t firstNonZero = mantissa.find_first_of("123456789");
  const long long position = static_cast<long long>(point) - static_cast<long long>(firstNonZero);
  // Positive when the value is 1 or more. "1e400" has its point at 1 and first non-zero digit at
  // 0: 1 + 400 = 401, infinity. "0.001e-400" has them at 1 and 4: -3 + 1 - 400 = -402, zero.
  const long long magnitude = (firstNonZero < point ? position : position + 1) + exponent;
  return magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

std::string numberText(const json& value) { return value.dump(); }

}  // namespace

std::optional<double> parseDouble(std::string_view text) {
  text = trimmed(text);
  // The sign comes off first because from_chars does not accept a plus; this also covers
  // "-Infinity". " -12.5 " becomes "12.5" with sign -1.
  const bool negative = takeSign(text);
  const double sign = negative ? -1.0 : 1.0;
  if (text == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (text == "Infinity") return sign * std::numeric_limits<double>::infinity();
  if (!isDecimalLiteral(text)) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Too large or too small is still a number here, not a parse error.
  if (error == std::errc::result_out_of_range) return sign * outOfRangeValue(text);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return sign * value;
}

std::optional<std::int64_t> parseInteger(std::string_view text) {
  text = trimmed(text);
  const bool negative = takeSign(text);
  int base = 10;
  // The prefix follows the sign, so "-0x10" is -16. A bare "0x" stays decimal and fails at the x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // A second sign, as in "+-5" or "0x-1", is refused.
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  // Read unsigned because the lowest 64-bit integer has a magnitude one above the highest.
  std::uint64_t magnitude = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    if (magnitude > kMax + 1) return std::nullopt;
    // That magnitude does not fit the signed type, so the minimum is returned directly instead of
    // negating.
    return magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min()
                                 : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > kMax) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

void requireObject(const json& value, std::string_view what) {
  if (!value.is_object()) {
    throw AppError(QStringLiteral("Se esperaba un objeto en \"%1\" y llegó: %2")
                       .arg(qs(what), kindOf(value)));
  }
}

// Absent and null both give no value; any other kind than text throws.
std::optional<QString> readText(const json& object, std::string_view key) {
  const auto member = object.find(key);
  if (member == object.end() || member->is_null()) return std::nullopt;
  if (!member->is_string()) fail(key, QStringLiteral("debe ser texto y es %1").arg(kindOf(*member)));
  return QString::fromStdString(member->get_ref<const std::string&>());
}

// Null throws here, unlike in readOptionalNumber(). Text such as "NaN" or "Infinity" is accepted,
// so the result need not be finite.
double readNumber(const json& object, std::string_view key) {
  const auto member = object.find(key);
  if (member == object.end()) fail(key, QStringLiteral("no viene en la respuesta"));
  if (member->is_number()) return member->get<double>();
  if (!member->is_string()) fail(key, QStringLiteral("debe ser un número y es %1").arg(kindOf(*member)));
  const auto& text = member->get_ref<const std::string&>();
  const auto value = parseDouble(text);
  if (!value) fail(key, QStringLiteral("no es un número: \"%1\"").arg(qs(text)));
  return *value;
}

std::optional<double> readOptionalNumber(const json& object, std::string_view key) {
  const auto member = object.find(key);
  if (member == object.end() || member->is_null()) return std::nullopt;
  // Only absence is forgiven: a value that is present but malformed still throws.
  return readNumber(object, key);
}

std::int64_t readTruncated(const json& object, std::string_view key) {
  const double value = readNumber(object, key);
  // Must precede the range check: comparisons with NaN are false, so it would pass and reach a
  // cast with no defined result.
  if (!std::isfinite(value)) fail(key, QStringLiteral("no es un número finito"));
  // Rounds toward zero: 2.9 gives 2 and -2.9 gives -2.
  const double whole = std::trunc(value);
  // 2^63 is exactly representable; every double below it converts safely.
  constexpr double kLimit = 9223372036854775808.0;
  // The bounds differ because -2^63 fits the type and 2^63 does not.
  if (whole >= kLimit || whole < -kLimit) {
    fail(key, QStringLiteral("está fuera del rango de un entero de 64 bits"));
  }
  return static_cast<std::int64_t>(whole);
}

std::int64_t readInteger(const json& object, std::string_view key) {
  const auto member = object.find(key);
  if (member == object.end()) fail(key, QStringLiteral("no viene en la respuesta"));
  std::optional<std::int64_t> value;
  if (member->is_number_integer()) {
    // Going through text rejects an unsigned value above the signed range, such as
    // 9223372036854775808, instead of wrapping it. A JSON 3.0 is not an integer kind and ends in
    // the error below.
    value = parseInteger(numberText(*member));
  } else if (member->is_string()) {
    value = parseInteger(member->get_ref<const std::string&>());
  }
  if (!value) {
    fail(key, QStringLiteral("no es un número entero: %1").arg(qs(member->dump())));
  }
  return *value;
}

}  // namespace readings
