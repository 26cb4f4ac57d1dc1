#pragma once

// Text colour that stays readable on a given fill.

#include <QColor>

namespace ui {

// (299 R + 587 G + 114 B) / 1000 with channels 0..255, rounded half away from zero.
int perceivedBrightness(const QColor& fill);

// White on dark fills (brightness below 128), black otherwise.
QColor contrastingTextColor(const QColor& fill);

}  // namespace ui
