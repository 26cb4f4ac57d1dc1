/*
 * Lays out and paints the tooltip of one bar segment: the series name in bold, the category with
 * the segment's own value, and a small trend line if the point has at least two earlier figures.
 * Layout measures the texts first, derives the box from them, fits it into the chart, and only
 * then moves the texts to their places. Painting uses the result as it is and adds the entry
 * animation through opacity and a vertical shift.
 */
#include "ui/chart_tooltip.h"

#include "ui/chart_text.h"
#include "ui/label_format.h"

#include <algorithm>

namespace ui {

namespace {

constexpr int kValueDecimals = 3;
constexpr qreal kPadding = 8;
constexpr qreal kLineGap = 2;
constexpr qreal kDistanceFromBar = 6;
constexpr qreal kRadius = 4;
constexpr qreal kTrendWidth = 90;
constexpr qreal kTrendHeight = 24;
// The entry animation rises into place from this far below.
constexpr qreal kEntryRise = 6;

// Used for both measuring and painting the header; a different font in either would put it off
// centre.
QFont headerFont(const BarChartLook& look) {
  QFont font = look.tooltipFont;
  font.setBold(true);
  return font;
}

QPointF anchorOf(const BarSegment& segment, const QRectF& plot) {
  const bool growsLeft = segment.stackEnd < segment.stackStart;
  const qreal outerEnd = growsLeft ? segment.rect.left() : segment.rect.right();
  // A bar may run past the plot, so the anchor stays at the visible edge.
  return QPointF(std::clamp(outerEnd, plot.left(), plot.right()), segment.rect.top());
}

QRectF keptInside(QRectF box, const QRectF& bounds) {
  // The inner maximum keeps the clamp's limits in order when the box is wider than the bounds.
  // With bounds 0 to 100 and a box 140 wide, the upper limit becomes 0 instead of -40, and the box
  // starts at 0.
  box.moveLeft(std::clamp(box.left(), bounds.left(), std::max(bounds.left(), bounds.right() - box.width())));
  box.moveTop(std::clamp(box.top(), bounds.top(), std::max(bounds.top(), bounds.bottom() - box.height())));
  return box;
}

// The figures spread over `area`, the lowest at its bottom; a flat line when
// they are all equal.
QPolygonF trendLine(const std::vector<double>& figures, const QRectF& area) {
  QPolygonF line;
  // One figure would make the step below divide by zero.
  if (figures.size() < 2) return line;
  const auto [low, high] = std::minmax_element(figures.begin(), figures.end());
  const double span = *high - *low;
  const qreal step = area.width() / static_cast<qreal>(figures.size() - 1);
  for (std::size_t i = 0; i < figures.size(); ++i) {
    // Figures 10, 30 and 20 give shares 0, 1 and 0.5. Equal figures have no span to divide by and
    // take the middle.
    const qreal share = span > 0 ? (figures[i] - *low) / span : 0.5;
    line.append(QPointF(area.left() + step * static_cast<qreal>(i), area.bottom() - share * area.height()));
  }
  return line;
}

}  // namespace

ChartTooltip layoutChartTooltip(const BarChartModel& model, const BarChartLayout& layout,
                                int segment) {
  // The segment is an index into the layout's segments and must be valid for this very layout.
  const BarSegment& bar = layout.segments[static_cast<std::size_t>(segment)];
  const BarChartLook& look = model.look;
  ChartTooltip tooltip;
  tooltip.segment = segment;
  const QString lineText = layout.categories[static_cast<std::size_t>(bar.category)].name +
                           QStringLiteral(" : ") + formatChartNumber(bar.value, kValueDecimals);
  // Placed at the origin for now, because the box depends on the text sizes.
  tooltip.header = placeText(model.series[static_cast<std::size_t>(bar.series)].name,
                             QFontMetricsF(headerFont(look)), {}, look.tooltipTextColor);
  tooltip.line = placeText(lineText, QFontMetricsF(look.tooltipFont), {}, look.tooltipTextColor);

  const std::vector<double>& trend = model.points[static_cast<std::size_t>(bar.point)].trend;
  // Must agree with the minimum in trendLine, or room would be reserved for a line that is not
  // drawn.
  const bool drawsTrend = trend.size() >= 2;
  const qreal width = std::max({tooltip.header.rect.width(), tooltip.line.rect.width(), drawsTrend ? kTrendWidth : 0}) +
                      2 * kPadding;
  // With both texts 15 high this gives 15 + 2 + 15 + 16 = 48, and a trend adds 2 + 24 for 74.
  const qreal height = tooltip.header.rect.height() + kLineGap + tooltip.line.rect.height() + 2 * kPadding +
                       (drawsTrend ? kLineGap + kTrendHeight : 0);
  const QPointF anchor = anchorOf(bar, layout.plot);
  QRectF box(anchor.x() - width / 2, anchor.y() - kDistanceFromBar - height, width, height);
  // Without room above the bar the box goes below it; keptInside then has the last word and may
  // shift it again.
  if (box.top() < layout.bounds.top()) box.moveTop(bar.rect.bottom() + kDistanceFromBar);
  tooltip.box = keptInside(box, layout.bounds);

  const qreal centre = tooltip.box.center().x();
  const qreal top = tooltip.box.top() + kPadding;
  moveText(tooltip.header, QPointF(centre - tooltip.header.rect.width() / 2, top));
  moveText(tooltip.line, QPointF(centre - tooltip.line.rect.width() / 2,
                                 tooltip.header.rect.bottom() + kLineGap));
  if (drawsTrend) {
    const QRectF area(centre - kTrendWidth / 2, tooltip.line.rect.bottom() + kLineGap, kTrendWidth, kTrendHeight);
    // The inset leaves room for the pen's width at the highest and lowest figures.
    tooltip.trend = trendLine(trend, area.adjusted(0, 2, 0, -2));
  }
  return tooltip;
}

void paintChartTooltip(QPainter& painter, const ChartTooltip& tooltip, const BarChartLook& look,
                       qreal entry) {
  const qreal progress = std::clamp(entry, 0.0, 1.0);
  if (progress <= 0) return;
  painter.save();
  prepare(painter);
  painter.setOpacity(progress);
  // At an entry of 0.25 the tooltip sits 4.5 below its final place, and at 1 exactly on it. The
  // shadow, box, texts and trend move together.
  painter.translate(0, (1 - progress) * kEntryRise);
  drawSoftShadow(painter, tooltip.box, kRadius, look.tooltipElevation);
  painter.setPen(Qt::NoPen);
  painter.setBrush(look.tooltipBackground);
  painter.drawRoundedRect(tooltip.box, kRadius, kRadius);
  painter.setPen(tooltip.header.color);
  painter.setFont(headerFont(look));
  painter.drawText(tooltip.header.baseline, tooltip.header.text);
  painter.setFont(look.tooltipFont);
  painter.drawText(tooltip.line.baseline, tooltip.line.text);
  // The trend stays empty when the point has fewer than two earlier figures.
  if (!tooltip.trend.isEmpty()) {
    painter.setPen(QPen(tooltip.line.color, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(tooltip.trend);
  }
  painter.restore();
}

}  // namespace ui
