/*
 * Words the difference between an operator's points and an earlier figure. rowOf finds the
 * operator's row, earlierOf picks a figure from it and describe writes the change; describeTotal
 * takes the same path over a list and words the sums. A missing figure stays an empty optional
 * throughout, so it is not confused with an earlier 0.
 */
#include "components/period_change.h"

#include "ui/label_format.h"

#include <QtMath>

#include <cmath>

namespace period_change {

namespace {

constexpr int kDecimals = 2;

QString arrowOf(double change) {
  if (change > 0) return QStringLiteral("▲");
  if (change < 0) return QStringLiteral("▼");
  return QStringLiteral("=");
}

}  // namespace

QString describe(double now, std::optional<double> earlier) {
  if (!earlier) return QStringLiteral("nuevo");
  const double change = now - *earlier;
  const QString absolute = arrowOf(change) + u' ' + ui::formatChartNumber(std::abs(change), kDecimals);
  if (*earlier == 0) return absolute;
  // Dividing by the magnitude keeps the sign of the change: from -50 to -25 is +50 %. A small
  // change can round to 0 and then has no plus sign.
  const int percent = qRound(100 * change / std::abs(*earlier));
  const QString sign = percent > 0 ? QStringLiteral("+") : QString();
  return absolute + QStringLiteral(" (%1%2 %)").arg(sign).arg(percent);
}

std::optional<double> earlierOf(const historialOperador& row, bool againstClose) {
  if (!againstClose) return row.mismo_momento_anterior;
  return row.cierres.isEmpty() ? std::nullopt : row.cierres.constFirst();
}

std::vector<double> closesOldestFirst(const historialOperador& row) {
  std::vector<double> closes;
  for (auto close = row.cierres.crbegin(); close != row.cierres.crend(); ++close) {
    if (*close) closes.push_back(**close);
  }
  return closes;
}

// The first equal name wins, compared without trimming. The pointer leads into the comparison and
// is valid only as long as that is.
const historialOperador* rowOf(const historial& comparison, const operadores& record) {
  for (const historialOperador& row : comparison.operadores) {
    if (row.nombre_operador == record.nombre_operador) return &row;
  }
  return nullptr;
}

QString describeTotal(const QList<operadores>& points, const historial& comparison, bool againstClose) {
  double now = 0;
  std::optional<double> earlier;
  for (const operadores& record : points) {
    now += record.puntos_reales;
    const historialOperador* row = rowOf(comparison, record);
    // The sum stays empty until a first figure turns up. Operators without one still count in the
    // present total: 100 and 50 now, with 120 earlier for the first alone, sets 150 against 120.
    if (const auto figure = row ? earlierOf(*row, againstClose) : std::nullopt) earlier = earlier.value_or(0) + *figure;
  }
  return QStringLiteral("Total %1 %2").arg(ui::formatChartNumber(now, kDecimals), describe(now, earlier));
}

}  // namespace period_change
