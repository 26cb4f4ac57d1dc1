/*
 * Adds up advances cached by character code; the first code past 255 drops the partial sum and
 * measures the whole text instead.
 */
#include "ui/text_widths.h"

namespace ui {

qreal TextWidths::of(const QString& text) {
  qreal width = 0;
  for (const QChar character : text) {
    const char16_t code = character.unicode();
    if (code >= latin1_.size()) return metrics_.horizontalAdvance(text);
    if (!measured_[code]) {
      latin1_[code] = metrics_.horizontalAdvance(character);
      measured_[code] = true;
    }
    width += latin1_[code];
  }
  return width;
}

}  // namespace ui
