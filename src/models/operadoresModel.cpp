/*
 * Turns a decoded JSON object into one operator's record: the name may be missing or null, but
 * unreadable points throw, and both colours stay empty here.
 */
#include "models/operadoresModel.h"

#include "protocol/protocol.h"
#include "models/json_readings.h"

#include <nlohmann/json.hpp>

namespace member = lumedra::protocol::member;

operadores operadores::fromJson(const nlohmann::json& json) {
  readings::requireObject(json, member::kOperadores);
  operadores record;
  record.nombre_operador = readings::readText(json, member::kNombreOperador);
  record.puntos_reales = readings::readNumber(json, member::kPuntosReales);
  record.puntos_faltantes = readings::readNumber(json, member::kPuntosFaltantes);
  return record;
}
