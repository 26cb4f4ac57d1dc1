#pragma once

// What a horizontal stacked bar chart shows: plain data, no behaviour.

#include "ui/painting.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <optional>
#include <vector>

namespace ui {

struct BarSeries {
  QString name;
  QColor color;
  // Space kept around the series' data labels when placing them.
  qreal labelMargin = 0;
};

// One element of the data: its category and one value per series.
struct BarPoint {
  QString category;
  std::vector<double> values;
  // One optional colour per series; the series colour is used when absent.
  std::vector<std::optional<QColor>> colors;
  // What each own colour means, said to assistive technology (a goal level,
  // say); one per series, empty for nothing to say.
  std::vector<QString> colorNames;
  // A remark written just after the bar's end (a change since before, say);
  // screen readers hear it after the figures.
  QString note;
  // Earlier figures, oldest first, drawn as a small line in the tooltip.
  std::vector<double> trend;
};

struct PlotBand {
  double start = 0;
  double end = 0;
  QColor color;
};

struct ValueAxisRange {
  double minimum = 0;
  double maximum = 600;
  double interval = 50;
};

inline QFont pixelFont(int pixelSize, bool bold = false) {
  QFont font;
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  return font;
}

// The look; the defaults are what the dashboard wants.
struct BarChartLook {
  QFont titleFont = pixelFont(20, true);
  QFont legendFont = pixelFont(13);
  QFont axisLabelFont = pixelFont(12);
  QFont dataLabelFont = pixelFont(12);
  QFont tooltipFont = pixelFont(12);
  QColor background = argb(0xFFFFFFFF);
  QColor titleColor = argb(0xFF000000);
  QColor legendTextColor = argb(0xFF000000);
  QColor legendHiddenColor = argb(0xFFCCCCCC);
  QColor axisLabelColor = argb(0xFF000000);
  QColor axisLineColor = argb(0xFFCCD6EB);
  QColor tooltipBackground = argb(0xFFF7F7F7);
  QColor tooltipTextColor = argb(0xFF333333);
  qreal outerMargin = 10;
  qreal legendIconSize = 12;
  qreal tickLength = 10;
  qreal tickWidth = 1;
  // Bar thickness as a share of its category slot: 0.9 wide minus 0.3 spacing.
  qreal barThickness = 0.9 * (1 - 0.3);
  qreal cornerRadius = 10;
  qreal tooltipElevation = 2.5;
};

struct BarChartModel {
  QString title;
  std::vector<BarSeries> series;
  std::vector<BarPoint> points;
  ValueAxisRange valueAxis;
  std::vector<PlotBand> bands;
  BarChartLook look;
};

}  // namespace ui
