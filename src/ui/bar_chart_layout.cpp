/*
 * Turns a chart model, a size and the hidden series into the rectangles, lines and texts of a
 * horizontal stacked bar chart. Space is given out from the top: title, legend, then the plot,
 * whose margins depend on the measured axis labels. Axes and bands are then placed against the
 * plot, and bar segments are stacked within the category rows. The order matters, because later
 * steps read the plot and the rows from the layout being filled.
 */
#include "ui/bar_chart_layout.h"

#include "ui/bar_label_placement.h"
#include "ui/chart_text.h"
#include "ui/label_format.h"
#include "ui/text_widths.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

constexpr qreal kLegendIconGap = 5;
constexpr qreal kLegendItemGap = 20;
constexpr qreal kAxisLabelGap = 3;
// Axis labels are written like data labels; the axis never needs more places.
constexpr int kAxisLabelDecimals = 6;
// Keeps a silly interval from asking for millions of labels.
constexpr int kMaximumValueLabels = 1000;

// Series beyond the end of the list count as visible, so an empty list hides nothing.
bool isHidden(const std::vector<bool>& hiddenSeries, std::size_t series) {
  return series < hiddenSeries.size() && hiddenSeries[series];
}

// Value-axis position of a value, in pixels.
class ValueScale {
 public:
  ValueScale(const ValueAxisRange& axis, const QRectF& plot)
      : minimum_(axis.minimum), plot_(plot) {
    const double span = axis.maximum - axis.minimum;
    // An empty, reversed or non-finite range falls back to a span of 1, so x() never divides by
    // zero.
    span_ = std::isfinite(span) && span > 0 ? span : 1;
  }
  // On an axis from 0 to 200 with the plot starting at 50 and 300 px wide, the value 50 lands at
  // 50 + 0.25 * 300 = 125. Values outside the axis give positions outside the plot.
  qreal x(double value) const { return plot_.left() + (value - minimum_) / span_ * plot_.width(); }

 private:
  double minimum_;
  double span_;
  QRectF plot_;
};

std::vector<double> valueAxisStops(const ValueAxisRange& axis) {
  std::vector<double> stops;
  // Written as !(interval > 0) so that a NaN interval is refused along with zero and negative
  // ones.
  if (!std::isfinite(axis.minimum) || !std::isfinite(axis.maximum) || !(axis.interval > 0))
    return stops;
  for (int i = 0; i < kMaximumValueLabels; ++i) {
    // Multiplying instead of adding up keeps rounding errors from accumulating. From 0 to 10 in
    // steps of 4 the stops are 0, 4 and 8; the maximum gets no label of its own.
    const double value = axis.minimum + i * axis.interval;
    if (value > axis.maximum) break;
    stops.push_back(value);
  }
  return stops;
}

// `names` and `labelWidths` run in parallel, one entry per distinct category; `ofPoint` has one
// entry per point and holds an index into them.
struct Categories {
  std::vector<QString> names;
  std::vector<qreal> labelWidths;  // measured once: there may be thousands
  std::vector<int> ofPoint;
};

// Categories are numbered in order of first appearance: points in A, B, A give the names A, B and
// the indices 0, 1, 0.
Categories distinctCategories(const std::vector<BarPoint>& points, TextWidths widths) {
  Categories categories;
  QHash<QString, int> indexOfName;
  categories.ofPoint.reserve(points.size());
  for (const BarPoint& point : points) {
    auto found = indexOfName.constFind(point.category);
    if (found == indexOfName.constEnd()) {
      // The size is read before the name is pushed, so it is the index the name is about to get.
      found = indexOfName.insert(point.category, static_cast<int>(categories.names.size()));
      categories.names.push_back(point.category);
      categories.labelWidths.push_back(widths.of(point.category));
    }
    categories.ofPoint.push_back(*found);
  }
  return categories;
}

ChartText layoutTitle(const BarChartModel& model, const QRectF& content) {
  const QFontMetricsF metrics(model.look.titleFont);
  // Placed at the corner first to learn its width, which the centring below needs.
  ChartText title = placeText(model.title, metrics, content.topLeft(), model.look.titleColor);
  moveText(title, QPointF(content.center().x() - title.rect.width() / 2, content.top()));
  return title;
}

std::vector<LegendItem> layoutLegend(const BarChartModel& model, const QRectF& content, qreal top,
                                     const std::vector<bool>& hiddenSeries) {
  const BarChartLook& look = model.look;
  const QFontMetricsF metrics(look.legendFont);
  // The taller of icon and text sets the row height; both are centred in it.
  const qreal height = std::max(look.legendIconSize, metrics.height());
  std::vector<LegendItem> items;
  qreal x = 0;
  for (std::size_t i = 0; i < model.series.size(); ++i) {
    LegendItem item;
    item.series = static_cast<int>(i);
    // Hidden series keep their item, in the hidden colour, so the legend has one item per series
    // and its positions match the series indices.
    item.hidden = isHidden(hiddenSeries, i);
    const QColor textColor = item.hidden ? look.legendHiddenColor : look.legendTextColor;
    item.iconColor = item.hidden ? look.legendHiddenColor : model.series[i].color;
    item.iconRect = QRectF(x, top + (height - look.legendIconSize) / 2, look.legendIconSize,
                           look.legendIconSize);
    const qreal textLeft = x + look.legendIconSize + kLegendIconGap;
    item.label = placeText(model.series[i].name, metrics,
                           QPointF(textLeft, top + (height - metrics.height()) / 2), textColor);
    // Covers icon, gap and label together, so the whole item can be hit, not just its text.
    item.rect = QRectF(x, top, item.label.rect.right() - x, height);
    x = item.rect.right() + kLegendItemGap;
    items.push_back(item);
  }
  // Centre the row; a row wider than the chart starts at its left edge.
  const qreal rowWidth = items.empty() ? 0 : items.back().rect.right();
  // With content from 10 to 310, a row 200 wide shifts by 160 - 100 = 60, while one 400 wide would
  // get -40 and so takes 10.
  const qreal shift = std::max(content.left(), content.center().x() - rowWidth / 2);
  for (LegendItem& item : items) {
    item.rect.translate(shift, 0);
    item.iconRect.translate(shift, 0);
    // moveText takes a target position, not an offset, so the shift is added to where the label
    // already is.
    moveText(item.label, item.label.rect.topLeft() + QPointF(shift, 0));
  }
  return items;
}

std::vector<QString> valueAxisTexts(const std::vector<double>& stops) {
  std::vector<QString> texts;
  texts.reserve(stops.size());
  for (const double stop : stops) texts.push_back(formatChartNumber(stop, kAxisLabelDecimals));
  return texts;
}

QRectF plotArea(const BarChartLook& look, const QRectF& content, qreal top,
                qreal widestCategory, const std::vector<QString>& valueTexts) {
  const QFontMetricsF metrics(look.axisLabelFont);
  // Value labels are centred on their stops, so half of the first and half of the last may stick
  // out past the plot's sides.
  const qreal halfFirst = valueTexts.empty() ? 0 : metrics.horizontalAdvance(valueTexts.front()) / 2;
  const qreal halfLast = valueTexts.empty() ? 0 : metrics.horizontalAdvance(valueTexts.back()) / 2;
  const qreal left =
      content.left() + std::max(widestCategory + kAxisLabelGap + look.tickLength, halfFirst);
  const qreal right = content.right() - halfLast;
  const qreal bottom = content.bottom() - metrics.height() - kAxisLabelGap - look.tickLength;
  // In a very small chart the plot shrinks to zero width or height instead of turning inside out.
  return QRectF(QPointF(left, top), QPointF(std::max(left, right), std::max(top, bottom)));
}

void layoutCategoryAxis(const BarChartModel& model, const Categories& categories,
                        BarChartLayout& layout) {
  const std::vector<QString>& names = categories.names;
  const BarChartLook& look = model.look;
  const QFontMetricsF metrics(look.axisLabelFont);
  const QRectF& plot = layout.plot;
  // The plot height is shared equally among the categories; the check avoids dividing by zero when
  // there are none.
  const qreal slot = names.empty() ? 0 : plot.height() / static_cast<qreal>(names.size());
  const qreal labelRight = plot.left() - look.tickLength - kAxisLabelGap;
  layout.categoryAxisLine = QLineF(plot.bottomLeft(), plot.topLeft());
  layout.categories.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Rows count upwards from the bottom: with a height of 300 and three categories, the first
    // takes the lowest 100 px.
    const QRectF row(plot.left(), plot.bottom() - static_cast<qreal>(i + 1) * slot, plot.width(),
                     slot);
    // Passes the width measured in distinctCategories() instead of measuring the name again.
    ChartText label = placeText(names[i], categories.labelWidths[i], metrics, {}, look.axisLabelColor);
    moveText(label, QPointF(labelRight - label.rect.width(), row.center().y() - metrics.height() / 2));
    layout.categories.push_back({names[i], row, label});
  }
  // Ticks sit on the borders between rows, so n categories have n + 1 of them, and an empty axis
  // has none.
  for (std::size_t i = 0; !names.empty() && i <= names.size(); ++i) {
    const qreal y = plot.bottom() - static_cast<qreal>(i) * slot;
    layout.categoryTicks.emplace_back(plot.left() - look.tickLength, y, plot.left(), y);
  }
}

// `texts` must hold one entry per stop, in the same order, as valueAxisTexts() makes them.
void layoutValueAxis(const BarChartModel& model, const std::vector<double>& stops,
                     const std::vector<QString>& texts, BarChartLayout& layout) {
  const BarChartLook& look = model.look;
  const QFontMetricsF metrics(look.axisLabelFont);
  const ValueScale scale(model.valueAxis, layout.plot);
  const qreal bottom = layout.plot.bottom();
  for (std::size_t i = 0; i < stops.size(); ++i) {
    const qreal x = scale.x(stops[i]);
    layout.valueTicks.emplace_back(x, bottom, x, bottom + look.tickLength);
    ChartText label = placeText(texts[i], metrics, {}, look.axisLabelColor);
    moveText(label, QPointF(x - label.rect.width() / 2, bottom + look.tickLength + kAxisLabelGap));
    layout.valueLabels.push_back(label);
  }
}

void layoutBands(const BarChartModel& model, BarChartLayout& layout) {
  const ValueScale scale(model.valueAxis, layout.plot);
  const QRectF& plot = layout.plot;
  for (const PlotBand& band : model.bands) {
    if (!std::isfinite(band.start) || !std::isfinite(band.end)) continue;
    // The ends of a band may come in either order; it is clipped to the plot, and one wholly
    // outside ends up with right <= left and is dropped.
    const qreal left = std::max(plot.left(), scale.x(std::min(band.start, band.end)));
    const qreal right = std::min(plot.right(), scale.x(std::max(band.start, band.end)));
    if (right <= left) continue;
    layout.bands.push_back({QRectF(QPointF(left, plot.top()), QPointF(right, plot.bottom())),
                            band.color});
  }
}

// Stacks one element's visible values: positives rightwards from 0, negatives
// leftwards from 0; values that are not finite are left out.
class SegmentStacker {
 public:
  // Keeps references to the model, the layout and the hidden list, which must outlive it. The
  // scale copies the plot now, so the plot has to be final before a stacker is made.
  SegmentStacker(const BarChartModel& model, const BarChartLayout& layout,
                 const std::vector<bool>& hiddenSeries, qreal growth)
      : model_(model),
        layout_(layout),
        hiddenSeries_(hiddenSeries),
        growth_(std::clamp(growth, 0.0, 1.0)),
        scale_(model.valueAxis, layout.plot) {}

  void stack(int pointIndex, int category, std::vector<BarSegment>& out) const {
    const BarPoint& point = model_.points[static_cast<std::size_t>(pointIndex)];
    double positiveTop = 0;
    double negativeTop = 0;
    // Values without a series, and series without a value, are left out.
    const std::size_t count = std::min(point.values.size(), model_.series.size());
    for (std::size_t s = 0; s < count; ++s) {
      const double value = point.values[s];
      if (isHidden(hiddenSeries_, s) || !std::isfinite(value)) continue;
      // Each sign has its own running end. Values 3, -2, 4 give segments 0 to 3, 0 to -2 and 3 to
      // 7; a zero counts as positive and gets no width.
      double& top = value < 0 ? negativeTop : positiveTop;
      BarSegment segment;
      segment.point = pointIndex;
      segment.series = static_cast<int>(s);
      segment.category = category;
      segment.value = value;
      segment.stackStart = top;
      // Stack ends are full values; growth is applied later, to the pixel positions alone.
      segment.stackEnd = top + value;
      top = segment.stackEnd;
      segment.fill = fillOf(point, s);
      placeSegment(segment);
      out.push_back(segment);
    }
  }

 private:
  QColor fillOf(const BarPoint& point, std::size_t series) const {
    // A colour set on the point for this series overrides the series colour.
    if (series < point.colors.size() && point.colors[series]) return *point.colors[series];
    return model_.series[series].color;
  }

  // Pixel position of a stack value once grown; far-away values are pulled in
  // just past the plot so that they stay paintable and their ends stay square.
  qreal grownX(double value) const {
    // A stack sum can overflow to infinity, and infinity times 0 is NaN, so zero growth is handled
    // apart.
    const double grown = growth_ > 0 ? value * growth_ : 0;
    const QRectF& plot = layout_.plot;
    // Rounded corners of a cut-off bar fall outside the plot: with a radius of 4 the end may lie
    // up to 5 px beyond the edge.
    const qreal reach = model_.look.cornerRadius + 1;
    const qreal x = scale_.x(grown);
    // An infinite position cannot be clamped as a number here, so the sign of the value picks the
    // side.
    return std::isfinite(x) ? std::clamp(x, plot.left() - reach, plot.right() + reach)
                            : (grown < 0 ? plot.left() - reach : plot.right() + reach);
  }

  void placeSegment(BarSegment& segment) const {
    // Reads the category rows, so layoutCategoryAxis() must have filled them before anything is
    // stacked.
    const QRectF& row = layout_.categories[static_cast<std::size_t>(segment.category)].rect;
    const qreal thickness = row.height() * model_.look.barThickness;
    const qreal start = grownX(segment.stackStart);
    const qreal end = grownX(segment.stackEnd);
    // Negative segments end to the left of their start; min and abs keep the width from going
    // negative.
    segment.rect = QRectF(std::min(start, end), row.center().y() - thickness / 2,
                          std::abs(end - start), thickness);
    // Half of the shorter side is the limit: a segment 6 px wide with a radius of 4 gets 3.
    segment.cornerRadius = std::min(
        {model_.look.cornerRadius, segment.rect.width() / 2, segment.rect.height() / 2});
  }

  const BarChartModel& model_;
  const BarChartLayout& layout_;
  const std::vector<bool>& hiddenSeries_;
  qreal growth_;
  ValueScale scale_;
};

}  // namespace

BarChartLayout layoutBarChart(const BarChartModel& model, const QSizeF& size,
                              const std::vector<bool>& hiddenSeries, qreal growth) {
  const BarChartLook& look = model.look;
  BarChartLayout layout;
  layout.bounds = QRectF(QPointF(0, 0), size);
  const qreal margin = look.outerMargin;
  const QRectF content = layout.bounds.adjusted(margin, margin, -margin, -margin);

  layout.title = layoutTitle(model, content);
  // Without a title the legend moves up to the content's top, with no margin left for the title;
  // the plot does the same without a legend.
  const qreal legendTop = model.title.isEmpty() ? content.top() : layout.title.rect.bottom() + margin;
  layout.legend = layoutLegend(model, content, legendTop, hiddenSeries);
  const qreal plotTop =
      layout.legend.empty() ? legendTop : layout.legend.front().rect.bottom() + margin;

  const Categories categories = distinctCategories(model.points, TextWidths(look.axisLabelFont));
  const std::vector<double> stops = valueAxisStops(model.valueAxis);
  const std::vector<QString> valueTexts = valueAxisTexts(stops);
  const qreal widestCategory =
      categories.labelWidths.empty()
          ? 0
          : *std::max_element(categories.labelWidths.begin(), categories.labelWidths.end());
  // Everything below measures against the plot, so it is fixed here, after the label widths are
  // known.
  layout.plot = plotArea(look, content, plotTop, widestCategory, valueTexts);

  layoutCategoryAxis(model, categories, layout);
  layoutValueAxis(model, stops, valueTexts, layout);
  layoutBands(model, layout);

  const SegmentStacker stacker(model, layout, hiddenSeries, growth);
  // An upper bound, as hidden and non-finite values add no segment; it saves regrowing the list.
  layout.segments.reserve(model.points.size() * model.series.size());
  for (std::size_t i = 0; i < model.points.size(); ++i)
    stacker.stack(static_cast<int>(i), categories.ofPoint[i], layout.segments);
  // While the bars are still growing, labels and notes are left out; they are placed from the
  // segments' final positions.
  if (growth >= 1) {
    layout.dataLabels = placeDataLabels(model, layout.segments, layout.plot,
                                        static_cast<int>(categories.names.size()));
    layout.notes = placeNotes(model, layout.segments, layout.plot);
  }
  return layout;
}

}  // namespace ui
