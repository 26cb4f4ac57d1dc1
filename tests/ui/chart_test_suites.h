#pragma once

// The chart's test classes, run one after another by one executable.

#include <QObject>

#include <memory>

std::unique_ptr<QObject> makeLabelFormatTest();
std::unique_ptr<QObject> makeBarChartLayoutTest();
std::unique_ptr<QObject> makeStackedBarChartTest();
std::unique_ptr<QObject> makeBarChartPaintingTest();
