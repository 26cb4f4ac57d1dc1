#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>

// The three goal levels of a branch: first, second and third.
struct metas {
  std::int64_t meta_base = 0;
  std::int64_t meta_optima = 0;
  std::int64_t meta_ideal = 0;

  static metas fromJson(const nlohmann::json& json);
};
