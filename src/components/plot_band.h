#pragma once

#include "models/operadoresModel.h"

#include <QString>

#include <cstdint>
#include <optional>

// One band across the chart's value axis, drawn behind the bars.
struct PlotBand {
  enum class Layer { BehindSeries, OverSeries };

  bool visible = true;
  std::int64_t start = 0;
  std::int64_t end = 0;
  ArgbColor color = 0;
  double opacity = 1.0;
  ArgbColor borderColor = 0x00000000;  // transparent
  double borderWidth = 0;
  std::optional<QString> text;  // no label when none
  QString fontFamily = QStringLiteral("Roboto");
  int fontSize = 12;
  Layer layer = Layer::BehindSeries;
};
