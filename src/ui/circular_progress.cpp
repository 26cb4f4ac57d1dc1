#include "ui/circular_progress.h"

#include <QEasingCurve>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "ui/painting.h"

namespace ui {

namespace {
// One loop holds four grow-and-shrink strokes; each starts where the last one
// ended (270° further), so after four strokes and two extra turns the picture
// is back where it began and the loop repeats seamlessly.
constexpr int strokesPerLoop = 4;
constexpr int strokeMilliseconds = 1333;
constexpr qreal strokeAdvanceDegrees = 270;
constexpr qreal turnsPerLoop = 2;
constexpr qreal longestArcDegrees = 270;
constexpr qreal shortestArcDegrees = 10;
constexpr int defaultDiameter = 36;

struct Arc {
  qreal startDegrees;
  qreal spanDegrees;
};

// The arc at `phase` (0..1 of a loop), in clockwise degrees from twelve o'clock.
Arc arcAt(qreal phase) {
  const qreal strokes = phase * strokesPerLoop;
  const qreal stroke = std::floor(strokes);
  const qreal withinStroke = strokes - stroke;
  static const QEasingCurve ease(QEasingCurve::InOutCubic);
  // The head runs ahead in the first half of a stroke, the tail catches up in the second.
  const qreal head = longestArcDegrees * ease.valueForProgress(std::min(withinStroke * 2, 1.0));
  const qreal tail =
      longestArcDegrees * ease.valueForProgress(std::max(withinStroke * 2 - 1, 0.0));
  const qreal rotation = phase * turnsPerLoop * 360 + stroke * strokeAdvanceDegrees;
  return {rotation + tail, std::max(head - tail, shortestArcDegrees)};
}
}  // namespace

CircularProgress::CircularProgress(QWidget* parent)
    : QWidget(parent), color_(argb(0xFF2196F3)) {
  spin_.setStartValue(0.0);
  spin_.setEndValue(1.0);
  spin_.setDuration(strokesPerLoop * strokeMilliseconds);
  spin_.setLoopCount(-1);
  connect(&spin_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void CircularProgress::setColor(const QColor& color) {
  color_ = color;
  update();
}

void CircularProgress::setStrokeWidth(qreal width) {
  strokeWidth_ = width;
  update();
}

QSize CircularProgress::sizeHint() const { return {defaultDiameter, defaultDiameter}; }

void CircularProgress::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  prepare(painter);
  const qreal side = std::min(width(), height());
  QRectF circle(0, 0, side, side);
  circle.moveCenter(QRectF(rect()).center());
  const qreal inset = strokeWidth_ / 2;
  circle.adjust(inset, inset, -inset, -inset);

  const Arc arc = arcAt(spin_.currentValue().toReal());
  painter.setPen(QPen(color_, strokeWidth_, Qt::SolidLine, Qt::FlatCap));
  // Qt measures angles counter-clockwise from three o'clock in sixteenths of a degree.
  const qreal qtStart = 90 - arc.startDegrees;
  painter.drawArc(circle, static_cast<int>(std::lround(qtStart * 16)),
                  -static_cast<int>(std::lround(arc.spanDegrees * 16)));
}

void CircularProgress::showEvent(QShowEvent* event) {
  spin_.start();
  QWidget::showEvent(event);
}

void CircularProgress::hideEvent(QHideEvent* event) {
  spin_.stop();
  QWidget::hideEvent(event);
}

}  // namespace ui
