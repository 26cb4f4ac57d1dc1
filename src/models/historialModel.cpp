/*
 * Turns the service's comparison answer into records, with the readings helpers checking each
 * member. A missing required member throws AppError, and so does a malformed operator, so a caller
 * gets the whole comparison or none of it.
 */
#include "models/historialModel.h"

#include "backend/app_error.h"
#include "models/json_readings.h"
#include "protocol/protocol.h"

#include <nlohmann/json.hpp>

namespace member = lumedra::protocol::member;

namespace {

// Absent and null both count as missing; an empty text passes.
QString requiredText(const nlohmann::json& json, std::string_view key) {
  const auto text = readings::readText(json, key);
  if (!text) {
    // A string_view need not end in a null, so the length is passed along.
    throw AppError(QStringLiteral("La respuesta no trae \"%1\"")
                       .arg(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()))));
  }
  return *text;
}

const nlohmann::json& requiredArray(const nlohmann::json& json, std::string_view key) {
  const auto found = json.find(key);
  if (found == json.end() || !found->is_array()) {
    throw AppError(QStringLiteral("La respuesta no trae la lista \"%1\"")
                       .arg(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()))));
  }
  return *found;
}

}  // namespace

historialOperador historialOperador::fromJson(const nlohmann::json& json) {
  readings::requireObject(json, member::kOperadores);
  historialOperador record;
  record.nombre_operador = readings::readText(json, member::kNombreOperador);
  record.puntos_reales = readings::readNumber(json, member::kPuntosReales);
  record.mismo_momento_anterior = readings::readOptionalNumber(json, member::kMismoMomentoAnterior);
  for (const auto& close : requiredArray(json, member::kCierres)) {
    // The helper looks values up by key, so each bare element is wrapped in a one-member object.
    // [120, null, "95.5"] gives 120, no value and 95.5: a null keeps its place, so positions still
    // match the periods.
    const nlohmann::json holder = {{member::kCierres, close}};
    record.cierres.append(readings::readOptionalNumber(holder, member::kCierres));
  }
  return record;
}

historial historial::fromJson(const nlohmann::json& json) {
  readings::requireObject(json, "respuesta");
  historial record;
  record.sucursal = requiredText(json, member::kSucursal);
  record.tipo = requiredText(json, member::kTipo);
  record.periodo = requiredText(json, member::kPeriodo);
  for (const auto& element : requiredArray(json, member::kOperadores)) {
    record.operadores.append(historialOperador::fromJson(element));
  }
  return record;
}
