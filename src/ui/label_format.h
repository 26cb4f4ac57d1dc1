#pragma once

// How the chart writes numbers in its data labels and tooltip.

#include <QString>

namespace ui {

// A whole value without decimals ("40"); any other value rounded to
// `decimals` places and written in its shortest form, keeping one decimal
// when the rounded value is whole ("3.3", "2.0"). Non-finite values give "".
QString formatChartNumber(double value, int decimals);

}  // namespace ui
