#pragma once

// Small painting helpers shared by our widgets.

#include <QColor>
#include <QPainter>
#include <QRectF>

#include <cstdint>

namespace ui {

// A colour written 0xAARRGGBB.
inline QColor argb(std::uint32_t value) { return QColor::fromRgba(value); }

// A soft drop shadow under a rounded rectangle, the deeper the larger
// `elevation` (in logical pixels, as material elevations are).
void drawSoftShadow(QPainter& painter, const QRectF& rect, qreal radius, qreal elevation);

inline QColor focusRingColor() { return argb(0xFF1A73E8); }

// The keyboard-focus mark: a thin ring in focusRingColor() just inside
// `rect`, visible on light and on coloured backgrounds alike.
void drawFocusRing(QPainter& painter, const QRectF& rect, qreal radius);
// The same ring with a band of `highlight` just inside it: the blue edge keeps
// a light highlight visible on a light background.
void drawFocusRing(QPainter& painter, const QRectF& rect, qreal radius, const QColor& highlight);

// Sets antialiasing and text antialiasing, which every widget of ours wants.
void prepare(QPainter& painter);

}  // namespace ui
