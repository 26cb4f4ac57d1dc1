/*
 * Paints a round button with a glyph and limits its clicks to the circle. circleRect() is the
 * shared geometry: painting uses it for shadow, disc, glyph and focus ring, and hitButton() for
 * the pointer test. The click handling itself stays with QAbstractButton.
 */
#include "ui/round_icon_button.h"

#include <QPainter>

#include "ui/button_keys.h"
#include "ui/focus_visibility.h"
#include "ui/painting.h"

namespace ui {

namespace {
// Room for the raised shadow, which reaches 4 * 0.5 down plus 4 outwards, 6 pixels below the
// circle. A higher elevation needs a wider margin.
constexpr int shadowMargin = 6;
constexpr qreal restingElevation = 3;
constexpr qreal raisedElevation = 4;
constexpr qreal focusRingGap = 3;
const QColor hoverTint(0, 0, 0, 20);
const QColor pressTint(0, 0, 0, 46);
}  // namespace

RoundIconButton::RoundIconButton(QWidget* parent)
    : QAbstractButton(parent), backgroundColor_(argb(0xFF2196F3)), iconColor_(argb(0xFFFFFFFF)) {
  setFocusPolicy(Qt::StrongFocus);
  followInputModality();
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void RoundIconButton::setBackgroundColor(const QColor& color) {
  backgroundColor_ = color;
  update();
}

void RoundIconButton::setIconColor(const QColor& color) {
  iconColor_ = color;
  update();
}

void RoundIconButton::setGlyph(const QFont& font, const QString& text) {
  glyphFont_ = font;
  glyph_ = text;
  update();
}

void RoundIconButton::setDiameter(int diameter) {
  diameter_ = diameter;
  updateGeometry();
  update();
}

QSize RoundIconButton::sizeHint() const {
  // The default diameter of 40 asks for a square of 52.
  const int side = diameter_ + 2 * shadowMargin;
  return {side, side};
}

QRectF RoundIconButton::circleRect() const {
  QRectF circle(0, 0, diameter_, diameter_);
  // Keeps the circle in the middle even if the widget is given another size than its hint.
  circle.moveCenter(QRectF(rect()).center());
  return circle;
}

bool RoundIconButton::hitButton(const QPoint& pos) const {
  const QPointF offset = QPointF(pos) - circleRect().center();
  const qreal radius = diameter_ / 2.0;
  // QAbstractButton asks this for mouse presses, so the corners and the shadow margin do not
  // click.
  return offset.x() * offset.x() + offset.y() * offset.y() <= radius * radius;
}

void RoundIconButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  prepare(painter);
  const QRectF circle = circleRect();
  const qreal radius = circle.width() / 2;
  // isDown() also covers a press from the keyboard while the pointer is elsewhere.
  const bool hovered = underMouse() || isDown();
  drawSoftShadow(painter, circle, radius, hovered ? raisedElevation : restingElevation);

  painter.setPen(Qt::NoPen);
  painter.setBrush(backgroundColor_);
  painter.drawEllipse(circle);
  if (isDown() || underMouse()) {
    // The press tint replaces the hover tint; the two are not added.
    painter.setBrush(isDown() ? pressTint : hoverTint);
    painter.drawEllipse(circle);
  }

  painter.setPen(iconColor_);
  painter.setFont(glyphFont_);
  painter.drawText(circle, Qt::AlignCenter, glyph_);

  if (showsFocusRing(*this)) {
    const QRectF ring = circle.adjusted(-focusRingGap, -focusRingGap, focusRingGap, focusRingGap);
    // Half the width keeps the ring a circle: diameter 40 with a gap of 3 on both sides gives 46,
    // so radius 23.
    drawFocusRing(painter, ring, ring.width() / 2);
  }
}

void RoundIconButton::keyPressEvent(QKeyEvent* event) {
  if (!clickOnEnterKey(*this, event)) QAbstractButton::keyPressEvent(event);
}

}  // namespace ui
