#pragma once

#include "models/metasModel.h"

#include <optional>

// Which goal level a value reaches. The tests run in order, each repeating
// its lower bound, so the classes stay defined for goals in any order; a NaN
// reaches none.
enum class GoalClass { BelowFirst, FromFirst, FromSecond, FromThird };

std::optional<GoalClass> classifyGoal(double value, const metas& goals);
