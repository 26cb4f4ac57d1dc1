/*
 * Turns the UTF-8 text of an accepted answer into the dashboard's models. The text is first parsed
 * to a JSON object, with parser failures rethrown as AppError, and the object then goes to
 * DatabaseProvider's parsers or to historial. The check on a save parses separately and without
 * exceptions, because unreadable text is no failure there.
 */
#include "backend/answer_decoding.h"

#include "backend/app_error.h"
#include "backend/database_connect.h"
#include "protocol/protocol.h"
#include "models/json_readings.h"

#include <nlohmann/json.hpp>

namespace member = lumedra::protocol::member;

namespace answer_decoding {
namespace {

nlohmann::json parseObject(const QByteArray& text) {
  nlohmann::json answer;
  try {
    answer = nlohmann::json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& error) {
    throw AppError(QString::fromUtf8(error.what()));
  }
  readings::requireObject(answer, "respuesta");
  return answer;
}

}  // namespace

QList<sucursales> decodeSucursales(const QByteArray& text) {
  return DatabaseProvider::parseSucursales(parseObject(text));
}

QList<operadores> decodePuntos(const QByteArray& text) {
  const auto answer = parseObject(text);
  // The count is read before the list, so an answer with a count of 0 need not carry a list.
  if (DatabaseProvider::parseResultados(answer) == 0) return {};
  return DatabaseProvider::parsePuntosOperadores(answer);
}

metas decodeMetas(const QByteArray& text) { return DatabaseProvider::parseMetas(parseObject(text)); }

historial decodeHistorial(const QByteArray& text) { return historial::fromJson(parseObject(text)); }

void rejectReportedError(const QByteArray& text) {
  // With exceptions off, bad text gives a discarded value, which is not an object and so returns
  // below without a throw.
  const auto answer = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (!answer.is_object()) return;
  const auto error = answer.find(member::kError);
  if (error != answer.end() && error->is_string() && !error->get_ref<const std::string&>().empty()) {
    throw AppError(QString::fromStdString(error->get<std::string>()));
  }
}

}  // namespace answer_decoding
