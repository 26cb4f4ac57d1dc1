#pragma once

#include "models/historialModel.h"
#include "models/operadoresModel.h"

#include <QList>
#include <QString>

#include <optional>
#include <vector>

// An operator's points set against an earlier figure of the same operator,
// in words that tell up from down without colour.
namespace period_change {

// "▲ 30 (+11 %)", "▼ 12 (-4 %)", "= 0 (0 %)"; against an earlier 0 only the
// change ("▲ 30"), never an endless percentage; without an earlier figure
// "nuevo".
QString describe(double now, std::optional<double> earlier);

// The earlier figure an operator is set against: the same moment of the
// previous period, or that period's close.
std::optional<double> earlierOf(const historialOperador& row, bool againstClose);

// The closes there are, oldest first: the tooltip's line.
std::vector<double> closesOldestFirst(const historialOperador& row);

// The comparison's row for an operator, by name.
const historialOperador* rowOf(const historial& comparison, const operadores& record);

// The branch's total now against the sum of the earlier figures there are;
// none when there is no earlier figure at all.
QString describeTotal(const QList<operadores>& points, const historial& comparison, bool againstClose);

}  // namespace period_change
