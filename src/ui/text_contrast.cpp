/*
 * Reduces a fill to one brightness number and picks the text colour from it; pure red gives 76,
 * hence white text.
 */
#include "ui/text_contrast.h"

#include <cmath>

namespace ui {

int perceivedBrightness(const QColor& fill) {
  const QColor rgb = fill.toRgb();
  const double weighted = 299.0 * rgb.red() + 587.0 * rgb.green() + 114.0 * rgb.blue();
  return static_cast<int>(std::lround(weighted / 1000.0));
}

QColor contrastingTextColor(const QColor& fill) {
  return perceivedBrightness(fill) < 128 ? QColor(Qt::white) : QColor(Qt::black);
}

}  // namespace ui
