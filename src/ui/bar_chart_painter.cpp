/*
 * Draws a finished layout from back to front: background, title, legend, the plot's bands and
 * bars, axis lines, axis labels, and last the data labels and notes, so that bars cannot cover
 * them. Positions come from the layout, while the look supplies fonts, the tick width and a few
 * colours. Helpers that change the clip or a render hint save and restore the painter. Pen and
 * font carry over from one helper to the next, so each sets what it needs before drawing.
 */
#include "ui/bar_chart_painter.h"

#include "ui/glyph_text_painter.h"

#include <QPaintDevice>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// Puts thin lines on whole device pixels so they stay sharp at any pixel ratio.
class PixelGrid {
 public:
  explicit PixelGrid(const QPainter& painter)
      : ratio_(painter.device() ? painter.device()->devicePixelRatioF() : 1.0) {}

  // Rounds in device pixels but returns logical units: at a ratio of 1.5, 10.2 becomes 15.3, then
  // 15, and comes back as 10.
  qreal snap(qreal value) const { return std::round(value * ratio_) / ratio_; }

  QRectF line(const QLineF& line, qreal width) const {
    // A thin line never drops below one device pixel: width 0.2 at a ratio of 2 rounds to 0, so
    // 0.5 is used.
    const qreal thickness = std::max(1 / ratio_, snap(width));
    if (line.y1() == line.y2()) {
      const qreal y = snap(line.y1() - thickness / 2);
      return QRectF(QPointF(snap(std::min(line.x1(), line.x2())), y),
                    QPointF(snap(std::max(line.x1(), line.x2())), y + thickness));
    }
    // Whatever is not exactly horizontal is taken as vertical, at the x of its first point.
    const qreal x = snap(line.x1() - thickness / 2);
    return QRectF(QPointF(x, snap(std::min(line.y1(), line.y2()))),
                  QPointF(x + thickness, snap(std::max(line.y1(), line.y2()))));
  }

 private:
  qreal ratio_;
};

// Leaves the font to the caller, which must set the one the text was measured with.
void paintText(QPainter& painter, const ChartText& text) {
  if (text.text.isEmpty()) return;
  painter.setPen(text.color);
  painter.drawText(text.baseline, text.text);
}

void paintLegend(QPainter& painter, const BarChartLayout& layout, const BarChartLook& look) {
  painter.setFont(look.legendFont);
  for (const LegendItem& item : layout.legend) {
    painter.fillRect(item.iconRect, item.iconColor);
    paintText(painter, item.label);
  }
}

void paintSegments(QPainter& painter, const BarChartLayout& layout) {
  painter.setPen(Qt::NoPen);
  for (const BarSegment& segment : layout.segments) {
    if (segment.rect.width() <= 0 || !segment.rect.intersects(layout.plot)) continue;
    painter.setBrush(segment.fill);
    // Rounding below half a pixel is invisible but costly; dense charts have many.
    if (segment.cornerRadius < 0.5) {
      painter.drawRect(segment.rect);
    } else {
      painter.drawRoundedRect(segment.rect, segment.cornerRadius, segment.cornerRadius);
    }
  }
}

void paintPlot(QPainter& painter, const BarChartLayout& layout) {
  painter.save();
  // Segment rectangles may reach past the plot, and this clip cuts them at its edge. It has to be
  // lifted again before the axis labels are painted.
  painter.setClipRect(layout.plot);
  for (const BandArea& band : layout.bands) painter.fillRect(band.rect, band.color);
  paintSegments(painter, layout);
  painter.restore();
}

void paintAxisLines(QPainter& painter, const BarChartLayout& layout, const BarChartLook& look) {
  const PixelGrid grid(painter);
  painter.save();
  // The filled rectangles already lie on device pixels, so smoothing is switched off until the
  // restore.
  painter.setRenderHint(QPainter::Antialiasing, false);
  const auto fill = [&](const QLineF& line) {
    painter.fillRect(grid.line(line, look.tickWidth), look.axisLineColor);
  };
  fill(layout.categoryAxisLine);
  for (const QLineF& tick : layout.categoryTicks) fill(tick);
  for (const QLineF& tick : layout.valueTicks) fill(tick);
  painter.restore();
}

void paintAxisLabels(QPainter& painter, const BarChartLayout& layout, const BarChartLook& look) {
  GlyphTextPainter texts(painter, look.axisLabelFont);
  for (const CategorySlot& category : layout.categories)
    texts.draw(category.label.baseline, category.label.text, category.label.color);
  for (const ChartText& label : layout.valueLabels) texts.draw(label.baseline, label.text, label.color);
}

void paintDataLabels(QPainter& painter, const BarChartLayout& layout, const BarChartLook& look) {
  GlyphTextPainter texts(painter, look.dataLabelFont);
  for (const DataLabel& label : layout.dataLabels)
    texts.draw(label.text.baseline, label.text.text, label.text.color);
  // Notes share the data label font because placeNotes measures them with it.
  for (const ChartText& note : layout.notes) texts.draw(note.baseline, note.text, note.color);
}

}  // namespace

void paintBarChart(QPainter& painter, const BarChartLayout& layout, const BarChartLook& look) {
  prepare(painter);
  painter.fillRect(layout.bounds, look.background);
  painter.setFont(look.titleFont);
  paintText(painter, layout.title);
  paintLegend(painter, layout, look);
  paintPlot(painter, layout);
  paintAxisLines(painter, layout, look);
  paintAxisLabels(painter, layout, look);
  paintDataLabels(painter, layout, look);
}

}  // namespace ui
