/*
 * Ranks a value against three goals, an exact match counting as reached.
 */
#include "components/goal_class.h"

std::optional<GoalClass> classifyGoal(double value, const metas& goals) {
  const auto first = static_cast<double>(goals.meta_base);
  const auto second = static_cast<double>(goals.meta_optima);
  const auto third = static_cast<double>(goals.meta_ideal);
  if (value < first) return GoalClass::BelowFirst;
  // With goals 10, 5 and 20, a value of 12 finds this range empty and lands in FromSecond.
  if (value >= first && value < second) return GoalClass::FromFirst;
  if (value >= second && value < third) return GoalClass::FromSecond;
  if (value >= third) return GoalClass::FromThird;
  return std::nullopt;
}
