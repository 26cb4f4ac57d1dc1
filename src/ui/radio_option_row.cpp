/*
 * Paints a radio with its label and turns mouse and key input into two signals. partAt() splits
 * the row between radio and remainder for press, move and release alike, so halo, ripple and click
 * agree on the border. Space and Enter go through tap(), which skips that split. Input does not
 * touch checked_: a click emits a signal, and the dot appears once setChecked() is called.
 */
#include "ui/radio_option_row.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

#include "ui/focus_visibility.h"
#include "ui/painting.h"

namespace ui {

namespace {
constexpr int radioTarget = 40;  // a compact touch target
constexpr qreal ringRadius = 8;
constexpr qreal ringWidth = 2;
constexpr qreal dotRadius = 4.5;
constexpr qreal haloRadius = radioTarget / 2.0;
constexpr int trailingPadding = 8;
constexpr qreal focusRadius = 4;
constexpr int rippleMilliseconds = 350;
constexpr int defaultTextPixelSize = 16;
const QColor rowHoverTint(0, 0, 0, 10);
const QColor rippleColor(0, 0, 0, 40);
}  // namespace

RadioOptionRow::RadioOptionRow(const QString& text, QWidget* parent)
    : QWidget(parent),
      text_(text),
      radioColor_(argb(0xFF2196F3)),
      haloColor_(argb(0x1F2196F3)),
      labelColor_(argb(0xFF000000)) {
  setFocusPolicy(Qt::StrongFocus);
  followInputModality();
  // Without tracking, moves arrive only while a button is held, and the halo would not follow a
  // hovering pointer.
  setMouseTracking(true);
  // Makes Qt repaint the row when the pointer enters or leaves, which the hover tint needs.
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setTextPixelSize(defaultTextPixelSize);
  ripple_.setStartValue(0.0);
  ripple_.setEndValue(1.0);
  ripple_.setDuration(rippleMilliseconds);
  ripple_.setEasingCurve(QEasingCurve::OutCubic);
  connect(&ripple_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
  // paintRipple() draws only while the animation runs, so one more repaint after its end leaves
  // the row without a ripple.
  connect(&ripple_, &QVariantAnimation::finished, this, qOverload<>(&QWidget::update));
}

void RadioOptionRow::setText(const QString& text) {
  text_ = text;
  updateGeometry();
  update();
}

void RadioOptionRow::setTextPixelSize(int pixelSize) {
  QFont labelFont = font();
  labelFont.setPixelSize(pixelSize);
  setFont(labelFont);
  // sizeHint() measures the text in this font, so the layout has to ask for the size again.
  updateGeometry();
}

void RadioOptionRow::setChecked(bool checked) {
  // Setting the same value again neither repaints nor tells screen readers of a change.
  if (checked == checked_) return;
  checked_ = checked;
  update();
  if (!QAccessible::isActive()) return;
  QAccessible::State changed;
  // Marks which state changed, not its new value, so it is true for unchecking too.
  changed.checked = true;
  QAccessibleStateChangeEvent event(this, changed);
  QAccessible::updateAccessibility(&event);
}

void RadioOptionRow::setRadioColor(const QColor& color) {
  radioColor_ = color;
  update();
}

void RadioOptionRow::setHaloColor(const QColor& color) {
  haloColor_ = color;
  update();
}

void RadioOptionRow::setLabelColor(const QColor& color) {
  labelColor_ = color;
  update();
}

QRect RadioOptionRow::radioRect() const {
  // Centres the target vertically: a row 60 high puts its top at (60 - 40) / 2 = 10.
  return {0, (height() - radioTarget) / 2, radioTarget, radioTarget};
}

QSize RadioOptionRow::sizeHint() const {
  const QFontMetrics metrics(font());
  return {radioTarget + metrics.horizontalAdvance(text_) + trailingPadding,
          std::max(radioTarget, metrics.height())};
}

RadioOptionRow::Part RadioOptionRow::partAt(const QPointF& pos) const {
  if (!rect().contains(pos.toPoint())) return Part::None;
  // The conversion to QRectF matters: its centre is exactly 20 across, while the integer
  // QRect::center() would give 19 and shift the circle.
  const QPointF offset = pos - QRectF(radioRect()).center();
  // The radio is the circle within its square target. A click at (2, 2) in a row 40 high is 18 off
  // both ways, and 648 > 400 makes it part of the row.
  const bool onRadio = offset.x() * offset.x() + offset.y() * offset.y() <= haloRadius * haloRadius;
  return onRadio ? Part::Radio : Part::Row;
}

void RadioOptionRow::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  pressed_ = partAt(event->position());
  if (pressed_ == Part::Row) startRipple(event->position());
  event->accept();
}

void RadioOptionRow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  const Part released = partAt(event->position());
  // Cleared before a signal goes out, so a press counts for one release, whatever the receiver
  // does.
  const Part pressed = std::exchange(pressed_, Part::None);
  event->accept();
  // Sliding from the radio to the label, or off the row, before letting go cancels the click. If
  // both are None, neither signal below is emitted.
  if (released != pressed) return;
  // The radio cannot be unchecked by clicking it again; the row always reports.
  if (released == Part::Radio && !checked_) emit radioSelected();
  if (released == Part::Row) emit rowTapped();
}

void RadioOptionRow::mouseMoveEvent(QMouseEvent* event) {
  const bool overRadio = partAt(event->position()) == Part::Radio;
  if (overRadio != radioHovered_) {
    radioHovered_ = overRadio;
    update();
  }
  QWidget::mouseMoveEvent(event);
}

void RadioOptionRow::leaveEvent(QEvent* event) {
  // No move event follows once the pointer is outside, so the halo has to be cleared here.
  radioHovered_ = false;
  update();
  QWidget::leaveEvent(event);
}

void RadioOptionRow::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  const bool activates = key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
  // A held key taps once; its repeats go to the base class like keys the row does not use.
  if (!activates || event->isAutoRepeat()) return QWidget::keyPressEvent(event);
  event->accept();
  tap();
}

void RadioOptionRow::tap() {
  startRipple(QRectF(rect()).center());
  emit rowTapped();
}

void RadioOptionRow::startRipple(const QPointF& origin) {
  rippleOrigin_ = origin;
  // start() does nothing on a running animation, so without the stop a second tap would not begin
  // a new ripple.
  ripple_.stop();
  ripple_.start();
}

void RadioOptionRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  prepare(painter);
  // The tint and the ripple go first, so that the radio, the label and the focus ring stay on top
  // of them.
  if (underMouse()) painter.fillRect(rect(), rowHoverTint);
  paintRipple(painter);
  paintRadio(painter);
  painter.setPen(labelColor_);
  painter.setFont(font());
  painter.drawText(rect().adjusted(radioTarget, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text_);
  if (showsFocusRing(*this)) drawFocusRing(painter, QRectF(rect()), focusRadius);
}

void RadioOptionRow::paintRipple(QPainter& painter) {
  if (ripple_.state() != QAbstractAnimation::Running) return;
  // This is the eased value, not the share of time: OutCubic passes 0.5 after about 72 of the 350
  // ms, and the fade starts there.
  const qreal progress = ripple_.currentValue().toReal();
  // Grows to reach the farthest corner, fading over its second half.
  const qreal reach = std::hypot(std::max(rippleOrigin_.x(), width() - rippleOrigin_.x()),
                                 std::max(rippleOrigin_.y(), height() - rippleOrigin_.y()));
  QColor color = rippleColor;
  // Full strength up to progress 0.5, then down to nothing: at 0.75 the factor is 2 * 0.25 = 0.5.
  color.setAlphaF(rippleColor.alphaF() * std::min(1.0, 2 * (1 - progress)));
  painter.save();
  painter.setClipRect(rect());
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawEllipse(rippleOrigin_, reach * progress, reach * progress);
  painter.restore();
}

void RadioOptionRow::paintRadio(QPainter& painter) {
  const QPointF centre = QRectF(radioRect()).center();
  painter.setPen(Qt::NoPen);
  if (radioHovered_) {
    painter.setBrush(haloColor_);
    painter.drawEllipse(centre, haloRadius, haloRadius);
  }
  painter.setBrush(Qt::NoBrush);
  // The stroke straddles the radius, so the ring covers 7 to 9 pixels from the centre and leaves a
  // gap of 2.5 around the dot.
  painter.setPen(QPen(radioColor_, ringWidth));
  painter.drawEllipse(centre, ringRadius, ringRadius);
  if (checked_) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(radioColor_);
    painter.drawEllipse(centre, dotRadius, dotRadius);
  }
}

}  // namespace ui
