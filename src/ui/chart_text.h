#pragma once

// Placing a line of text from its measured size, for the chart's layout.

#include "ui/bar_chart_layout.h"

#include <QFontMetricsF>

namespace ui {

// For a text whose width is already known.
inline ChartText placeText(const QString& text, qreal width, const QFontMetricsF& metrics,
                           const QPointF& topLeft, const QColor& color) {
  const QRectF rect(topLeft, QSizeF(width, metrics.height()));
  return {text, rect, QPointF(rect.left(), rect.top() + metrics.ascent()), color};
}

inline ChartText placeText(const QString& text, const QFontMetricsF& metrics, const QPointF& topLeft,
                           const QColor& color) {
  return placeText(text, metrics.horizontalAdvance(text), metrics, topLeft, color);
}

inline void moveText(ChartText& text, const QPointF& topLeft) {
  const QPointF delta = topLeft - text.rect.topLeft();
  text.rect.translate(delta);
  text.baseline += delta;
}

}  // namespace ui
