#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// One operator's points now against earlier periods: at the same moment of
// the previous period, and at the close of each earlier one, newest first.
// No value where the service has no history for that moment.
struct historialOperador {
  std::optional<QString> nombre_operador;
  double puntos_reales = 0;
  std::optional<double> mismo_momento_anterior;
  QList<std::optional<double>> cierres;

  static historialOperador fromJson(const nlohmann::json& json);
};

// The comparison the service offers for one branch and filter.
struct historial {
  QString sucursal;
  QString tipo;
  QString periodo;
  QList<historialOperador> operadores;

  static historial fromJson(const nlohmann::json& json);
};
