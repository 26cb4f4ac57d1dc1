#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// One branch of the business: its code and the name shown to the user.
struct sucursales {
  std::optional<QString> sucursal;
  std::optional<QString> nombre_sucursal;

  static sucursales fromJson(const nlohmann::json& json);
};
