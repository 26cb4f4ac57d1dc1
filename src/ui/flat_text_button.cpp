/*
 * Paints a button as centred text over an optional rounded tint, leaving click and press handling
 * to QAbstractButton except for the Enter keys. The tint is the text colour at low opacity, so one
 * colour setting changes both. Colour and radius setters only repaint, as neither affects the size
 * hint.
 */
#include "ui/flat_text_button.h"

#include <QPainter>

#include <algorithm>

#include "ui/button_keys.h"
#include "ui/focus_visibility.h"
#include "ui/painting.h"

namespace ui {

namespace {
constexpr int horizontalPadding = 16;
constexpr int minimumButtonHeight = 40;
constexpr int hoverAlpha = 20;
constexpr int pressAlpha = 40;
const QColor disabledTextColor = argb(0xFFBDBDBD);
}  // namespace

FlatTextButton::FlatTextButton(const QString& text, QWidget* parent)
    : QAbstractButton(parent), textColor_(argb(0xFF007AFF)) {
  setText(text);
  setFocusPolicy(Qt::StrongFocus);
  followInputModality();
  setCursor(Qt::PointingHandCursor);
  // Makes Qt repaint when the pointer enters or leaves; without it the underMouse() tint could
  // appear late or linger.
  setAttribute(Qt::WA_Hover);
}

void FlatTextButton::setTextColor(const QColor& color) {
  textColor_ = color;
  update();
}

void FlatTextButton::setCornerRadius(qreal radius) {
  cornerRadius_ = radius;
  update();
}

QSize FlatTextButton::sizeHint() const {
  const QFontMetrics metrics(font());
  // A font 20 high gives max(40, 36) = 40; one 30 high gives 46.
  return {metrics.horizontalAdvance(text()) + 2 * horizontalPadding,
          std::max(minimumButtonHeight, metrics.height() + horizontalPadding)};
}

void FlatTextButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  prepare(painter);
  // Pressing wins over hovering, as both usually hold during a click.
  const int tintAlpha = isDown() ? pressAlpha : (underMouse() ? hoverAlpha : 0);
  if (isEnabled() && tintAlpha > 0) {
    QColor tint = textColor_;
    tint.setAlpha(tintAlpha);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
  }
  painter.setPen(isEnabled() ? textColor_ : disabledTextColor);
  painter.setFont(font());
  painter.drawText(rect(), Qt::AlignCenter, text());
  if (showsFocusRing(*this)) drawFocusRing(painter, QRectF(rect()), cornerRadius_);
}

void FlatTextButton::keyPressEvent(QKeyEvent* event) {
  if (!clickOnEnterKey(*this, event)) QAbstractButton::keyPressEvent(event);
}

}  // namespace ui
