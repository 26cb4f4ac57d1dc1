/*
 * Builds a goal record from a decoded JSON object, cutting each figure toward zero, so 1500.9
 * becomes 1500; a figure that cannot be read throws.
 */
#include "models/metasModel.h"

#include "protocol/protocol.h"
#include "models/json_readings.h"

#include <nlohmann/json.hpp>

namespace member = lumedra::protocol::member;

metas metas::fromJson(const nlohmann::json& json) {
  readings::requireObject(json, member::kMetas);
  metas record;
  record.meta_base = readings::readTruncated(json, member::kMetaBase);
  record.meta_optima = readings::readTruncated(json, member::kMetaOptima);
  record.meta_ideal = readings::readTruncated(json, member::kMetaIdeal);
  return record;
}
