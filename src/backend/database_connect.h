#pragma once

#include "backend/service_settings.h"
#include "models/historialModel.h"
#include "models/metasModel.h"
#include "models/operadoresModel.h"
#include "models/sucursalesModel.h"

#include <QFuture>
#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>

// The dashboard's only link to its data. Every operation probes the public
// address first (revisaRuta), POSTs one JSON object naming an action and
// reads one JSON object back. Operations fail with an AppError.
class DatabaseProvider {
 public:
  DatabaseProvider() = delete;

  static QFuture<QString> revisaRuta();
  static QFuture<bool> conecctionIntent();

  static QFuture<QList<sucursales>> getSucursales();
  static QFuture<QList<operadores>> getPuntosOperadores(const QString& sucursal, const QString& tipo);
  static QFuture<metas> getMetas(std::int64_t sucursal);
  static QFuture<bool> guardaMetas(std::int64_t sucursal, std::int64_t base, std::int64_t optima,
                                   std::int64_t ideal);

  // Whether the last answer from the address in use named "consultaHistorial"
  // among the actions it offers. Nothing asks for it unless it did.
  static bool ofreceHistorial();
  static QFuture<historial> getHistorial(const QString& sucursal, const QString& tipo, int periodos);

  static QList<sucursales> parseSucursales(const nlohmann::json& answer);
  static QList<operadores> parsePuntosOperadores(const nlohmann::json& answer);
  static std::int64_t parseResultados(const nlohmann::json& answer);
  static metas parseMetas(const nlohmann::json& answer);

  // The addresses, trusted certificates and time-outs in use; the build's
  // own settings unless replaced (tests do).
  static const ServiceSettings& settings();
  static void setSettings(ServiceSettings settings);
};
