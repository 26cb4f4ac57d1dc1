#pragma once

#include "components/consultaOperadoresState.h"
#include "components/text_table.h"

#include <QDateTime>
#include <QString>

#include <optional>

// The operators' points as the chart shows them, for taking elsewhere: the
// list of the last answer applied, with the branch, filter and time it was
// fetched for.
struct PointsTable {
  QString sucursal;
  QDateTime momento;
  TextTable table;

  // puntos-<branch>-<yyyy-MM-dd-HHmm>.<extension>
  QString fileName(const QString& extension) const;
};

// Whether a points answer has been applied, without building the table.
bool hasShownPoints(const consultaOperadoresState& state);
// None while no points answer has been applied.
std::optional<PointsTable> shownPoints(const consultaOperadoresState& state);
