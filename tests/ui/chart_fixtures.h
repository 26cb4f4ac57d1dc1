#pragma once

// Chart data shared by the chart tests.

#include "ui/bar_chart_model.h"

#include <QImage>

#include <cstdint>
#include <optional>

namespace chart_fixtures {

inline constexpr std::uint32_t kRealRed = 0xFFF44336;
inline constexpr std::uint32_t kProjectedRed = 0xFFE57373;

// The dashboard's points chart without elements: title, two series, axis 0..600, three bands.
ui::BarChartModel pointsChart();

ui::BarPoint element(const QString& name, double real, double projected,
                     std::optional<QColor> realColor = std::nullopt,
                     std::optional<QColor> projectedColor = std::nullopt);

// Fifteen named elements spread over 0..600, coloured by the band they reach.
ui::BarChartModel demoChart();

// Lays out and paints `model` into an image of `size` logical pixels at `ratio`.
QImage renderChart(const ui::BarChartModel& model, const QSize& size, qreal ratio);

// Screenshots are saved only when $LUMEDRA_SCREENSHOT_DIR names a folder.
bool screenshotsWanted();

// Saves `image` as <name>.png in $LUMEDRA_SCREENSHOT_DIR when that is set.
void saveScreenshot(const QImage& image, const QString& name);

}  // namespace chart_fixtures
