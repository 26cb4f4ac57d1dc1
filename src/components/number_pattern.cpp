/*
 * Writes and reads whole numbers with commas between thousands, whatever the system's locale.
 */
#include "components/number_pattern.h"

#include <QLocale>

namespace number_pattern {

QString format(std::int64_t value) {
  static const QLocale english(QLocale::English, QLocale::UnitedStates);
  return english.toString(static_cast<qlonglong>(value));
}

std::optional<std::int64_t> parse(const QString& text) {
  QString digits = text;
  // Commas are dropped wherever they stand, so "1,5,00" also reads as 1500.
  digits.remove(QLatin1Char(','));
  if (digits.isEmpty()) return std::nullopt;
  const bool negative = digits.startsWith(QLatin1Char('-'));
  // Only the sign may precede the digits; a lone "-" passes this loop and fails in the conversion
  // below.
  for (qsizetype i = negative ? 1 : 0; i < digits.size(); ++i) {
    if (digits[i] < QLatin1Char('0') || digits[i] > QLatin1Char('9')) return std::nullopt;
  }
  bool ok = false;
  const qlonglong value = digits.toLongLong(&ok, 10);
  if (!ok) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

}  // namespace number_pattern
