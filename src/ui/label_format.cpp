#include "ui/label_format.h"

#include <cmath>

namespace ui {

namespace {

QString withoutTrailingZeros(QString fixed) {
  const qsizetype point = fixed.indexOf(u'.');
  if (point < 0) return fixed + QStringLiteral(".0");
  qsizetype end = fixed.size();
  while (end > point + 2 && fixed.at(end - 1) == u'0') --end;
  fixed.truncate(end);
  return fixed;
}

// "-0" and "-0.0" come from values that round to zero; zero has no sign here.
QString withoutNegativeZero(QString text) {
  if (text.startsWith(u'-') && text.toDouble() == 0) text.remove(0, 1);
  return text;
}

}  // namespace

QString formatChartNumber(double value, int decimals) {
  if (!std::isfinite(value)) return {};
  if (value == std::floor(value)) return withoutNegativeZero(QString::number(value, 'f', 0));
  return withoutNegativeZero(withoutTrailingZeros(QString::number(value, 'f', decimals)));
}

}  // namespace ui
