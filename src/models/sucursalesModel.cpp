/*
 * Turns a decoded JSON object into a branch record; either text may be missing or null, while a
 * value of another kind throws.
 */
#include "models/sucursalesModel.h"

#include "protocol/protocol.h"
#include "models/json_readings.h"

#include <nlohmann/json.hpp>

namespace member = lumedra::protocol::member;

sucursales sucursales::fromJson(const nlohmann::json& json) {
  readings::requireObject(json, member::kSucursales);
  sucursales record;
  record.sucursal = readings::readText(json, member::kSucursal);
  record.nombre_sucursal = readings::readText(json, member::kNombreSucursal);
  return record;
}
