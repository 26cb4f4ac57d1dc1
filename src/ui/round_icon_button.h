#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>

namespace ui {

// A small round floating button with a soft shadow that shows one glyph of a
// given font (an icon font, typically). Space, Enter and Return click it.
class RoundIconButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit RoundIconButton(QWidget* parent = nullptr);

  void setBackgroundColor(const QColor& color);
  QColor backgroundColor() const { return backgroundColor_; }
  void setIconColor(const QColor& color);
  QColor iconColor() const { return iconColor_; }
  // The glyph is `text` drawn in `font` (its pixel size sets the glyph's size).
  void setGlyph(const QFont& font, const QString& text);
  QFont glyphFont() const { return glyphFont_; }
  QString glyph() const { return glyph_; }
  void setDiameter(int diameter);
  int diameter() const { return diameter_; }

  // The circle, inside the margin that leaves room for the shadow.
  QRectF circleRect() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  QColor backgroundColor_;
  QColor iconColor_;
  QFont glyphFont_;
  QString glyph_;
  int diameter_ = 40;
};

}  // namespace ui
