#pragma once

// Draws many short texts in one font without shaping each one again: the
// glyphs and advances of Latin-1 characters are looked up once per painter.
// Texts with other characters, which may need real shaping, use drawText.

#include <QFont>
#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>

#include <array>

namespace ui {

class GlyphTextPainter {
 public:
  GlyphTextPainter(QPainter& painter, const QFont& font);

  void draw(const QPointF& baseline, const QString& text, const QColor& color);

 private:
  struct Glyph {
    quint32 index = 0;
    qreal advance = 0;
    bool looked = false;
  };

  const Glyph& glyphOf(char16_t latin1);
  bool collectGlyphs(const QString& text);

  QPainter& painter_;
  QRawFont font_;
  std::array<Glyph, 256> latin1_{};
  QList<quint32> indexes_;
  QList<QPointF> positions_;
  QGlyphRun run_;
};

}  // namespace ui
