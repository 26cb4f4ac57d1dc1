#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>

// One delivery operator's points. The two colours are given later by the
// dashboard, from the goal levels each segment reaches.
// A colour written 0xAARRGGBB.
using ArgbColor = std::uint32_t;

struct operadores {
  std::optional<QString> nombre_operador;
  double puntos_reales = 0;
  double puntos_faltantes = 0;
  std::optional<ArgbColor> colorBarra;
  std::optional<ArgbColor> colorProyectado;

  static operadores fromJson(const nlohmann::json& json);
};
