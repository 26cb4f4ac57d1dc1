#pragma once

// Where everything of a horizontal stacked bar chart goes, computed without
// painting so that it can be checked as plain numbers.

#include "ui/bar_chart_model.h"

#include <QLineF>
#include <QRectF>
#include <QSizeF>

#include <vector>

namespace ui {

struct ChartText {
  QString text;
  QRectF rect;       // the text's own box
  QPointF baseline;  // where the text starts on its baseline
  QColor color;
};

struct LegendItem {
  int series = 0;
  QRectF rect;  // clickable area: icon and text
  QRectF iconRect;
  QColor iconColor;
  ChartText label;
  bool hidden = false;
};

struct CategorySlot {
  QString name;
  QRectF rect;  // the category's row across the plot
  ChartText label;
};

struct BandArea {
  QRectF rect;
  QColor color;
};

struct BarSegment {
  int point = 0;
  int series = 0;
  int category = 0;
  double value = 0;  // the segment's own value
  double stackStart = 0;
  double stackEnd = 0;  // the running total at the segment's end
  // Grown and clamped near the plot, so that cut ends stay square once clipped.
  QRectF rect;
  qreal cornerRadius = 0;
  QColor fill;
};

struct DataLabel {
  int segment = 0;
  QRectF box;  // the text with the series' label margin around it
  ChartText text;
};

struct BarChartLayout {
  QRectF bounds;
  ChartText title;
  std::vector<LegendItem> legend;
  QRectF plot;
  QLineF categoryAxisLine;
  std::vector<CategorySlot> categories;  // first category at the bottom
  std::vector<QLineF> categoryTicks;
  std::vector<ChartText> valueLabels;
  std::vector<QLineF> valueTicks;
  std::vector<BandArea> bands;
  std::vector<BarSegment> segments;  // in painting order
  std::vector<DataLabel> dataLabels;
  std::vector<ChartText> notes;  // one per point with a note and a visible bar
};

// `hiddenSeries[i]` hides series i (missing entries are shown); `growth`
// (0..1) is how far the bars have grown; data labels come once fully grown.
BarChartLayout layoutBarChart(const BarChartModel& model, const QSizeF& size,
                              const std::vector<bool>& hiddenSeries, qreal growth);

}  // namespace ui
