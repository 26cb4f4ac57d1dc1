/*
 * Draws soft shadows and keyboard-focus rings for rounded rectangles, and sets the antialiasing
 * hints. The shadow and ring functions save and restore the painter, so the caller's pen and brush
 * survive them, while prepare() leaves its hints on.
 */
#include "ui/painting.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace ui {

void drawSoftShadow(QPainter& painter, const QRectF& rect, qreal radius, qreal elevation) {
  if (elevation <= 0) return;
  painter.save();
  painter.setPen(Qt::NoPen);
  // Concentric translucent layers approximate a blurred shadow cheaply.
  const int layers = std::clamp(static_cast<int>(std::ceil(elevation * 1.5)), 2, 12);
  // An elevation of 3 gives ceil(4.5) = 5 layers of alpha 9, grown by 3 down to 0.6 pixels and
  // moved down by 1.5. The alphas add up where layers overlap, so the shadow fades outwards.
  const QPointF offset(0, elevation * 0.5);
  for (int i = layers; i >= 1; --i) {
    const qreal grow = elevation * i / layers;
    const int alpha = static_cast<int>(48.0 / layers);
    painter.setBrush(QColor(0, 0, 0, alpha));
    painter.drawRoundedRect(rect.translated(offset).adjusted(-grow, -grow, grow, grow),
                            radius + grow, radius + grow);
  }
  painter.restore();
}

namespace {
constexpr qreal focusPenWidth = 2;

void strokeInside(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color,
                  qreal inset) {
  painter.setPen(QPen(color, focusPenWidth));
  // The pen is centred on its path, so the path lies half a pen width further in: inset 2 puts it
  // at 3, and the stroke covers 2 to 4.
  const qreal middle = inset + focusPenWidth / 2;
  painter.drawRoundedRect(rect.adjusted(middle, middle, -middle, -middle),
                          std::max<qreal>(0, radius - inset), std::max<qreal>(0, radius - inset));
}
}  // namespace

void drawFocusRing(QPainter& painter, const QRectF& rect, qreal radius) {
  painter.save();
  painter.setBrush(Qt::NoBrush);
  strokeInside(painter, rect, radius, focusRingColor(), 0);
  painter.restore();
}

void drawFocusRing(QPainter& painter, const QRectF& rect, qreal radius, const QColor& highlight) {
  drawFocusRing(painter, rect, radius);
  painter.save();
  painter.setBrush(Qt::NoBrush);
  strokeInside(painter, rect, radius, highlight, focusPenWidth);
  painter.restore();
}

void prepare(QPainter& painter) {
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
}

}  // namespace ui
