#pragma once

// Data labels of stacked bar segments: inside each segment's outer end,
// kept in the plot and shifted apart where they would overlap.

#include "ui/bar_chart_layout.h"

#include <vector>

namespace ui {

// The text of a segment's data label: the running total at its end.
QString dataLabelText(const BarSegment& segment);

// Each point's note just past its bar's outer end, kept inside the plot.
std::vector<ChartText> placeNotes(const BarChartModel& model, const std::vector<BarSegment>& segments,
                                  const QRectF& plot);

std::vector<DataLabel> placeDataLabels(const BarChartModel& model,
                                       const std::vector<BarSegment>& segments, const QRectF& plot,
                                       int categoryCount);

}  // namespace ui
