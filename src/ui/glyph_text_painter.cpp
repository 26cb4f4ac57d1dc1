/*
 * Places glyphs itself, one advance after another, and hands them to the painter as a single run.
 * If a character is outside Latin-1 or has no glyph in the font, the whole text goes through
 * drawText instead. The index lists and the run are members so that successive draws can reuse
 * them.
 */
#include "ui/glyph_text_painter.h"

namespace ui {

GlyphTextPainter::GlyphTextPainter(QPainter& painter, const QFont& font)
    : painter_(painter), font_(QRawFont::fromFont(font)) {
  painter_.setFont(font);
  run_.setRawFont(font_);
}

const GlyphTextPainter::Glyph& GlyphTextPainter::glyphOf(char16_t latin1) {
  Glyph& glyph = latin1_[latin1];
  if (!glyph.looked) {
    const QChar character(latin1);
    int count = 1;
    font_.glyphIndexesForChars(&character, 1, &glyph.index, &count);
    QPointF advance;
    // Index 0 is the font's missing glyph; it is cached too, so the lookup is not repeated.
    if (count == 1 && glyph.index != 0) font_.advancesForGlyphIndexes(&glyph.index, &advance, 1);
    glyph.advance = advance.x();
    glyph.looked = true;
  }
  return glyph;
}

// Advances of 8 and 7 put three glyphs at x 0, 8 and 15. On false the lists may be half filled and
// must not be drawn.
bool GlyphTextPainter::collectGlyphs(const QString& text) {
  indexes_.clear();
  positions_.clear();
  qreal x = 0;
  for (const QChar character : text) {
    if (character.unicode() >= latin1_.size()) return false;
    const Glyph& glyph = glyphOf(character.unicode());
    if (glyph.index == 0) return false;
    indexes_.append(glyph.index);
    positions_.append(QPointF(x, 0));
    x += glyph.advance;
  }
  return true;
}

void GlyphTextPainter::draw(const QPointF& baseline, const QString& text, const QColor& color) {
  if (text.isEmpty()) return;
  painter_.setPen(color);
  if (!font_.isValid() || !collectGlyphs(text)) {
    painter_.drawText(baseline, text);
    return;
  }
  run_.setGlyphIndexes(indexes_);
  run_.setPositions(positions_);
  painter_.drawGlyphRun(baseline, run_);
}

}  // namespace ui
