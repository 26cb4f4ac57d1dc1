#pragma once

#include "components/consultaOperadoresState.h"

#include <QString>

#include <utility>

// The goal level a segment's colour stands for, in words: what a screen
// reader says of a bar and what an export writes beside the figures.
class GoalLevelNames {
 public:
  explicit GoalLevelNames(const consultaOperadoresState& state);

  // The level of the real points and of the projected total; empty where the
  // segment has no colour of a level.
  QString ofReal(const operadores& record) const { return nameOf(real_, record.colorBarra); }
  QString ofProjected(const operadores& record) const { return nameOf(projected_, record.colorProyectado); }

 private:
  using Levels = std::pair<ArgbColor, const char*>[4];

  static QString nameOf(const Levels& levels, const std::optional<ArgbColor>& color);

  Levels real_;
  Levels projected_;
};
