#pragma once

// The service client pointed at a scripted server: probe on its public
// listener, fallback on its local one, its test CA trusted.

#include "backend/service_settings.h"
#include "support/scripted_https_server.h"

#include <chrono>

inline ServiceSettings clientSettingsFor(const ScriptedHttpsServer& server,
                                         std::chrono::milliseconds probeTimeout,
                                         std::chrono::milliseconds stallTimeout) {
  ServiceSettings settings;
  settings.publicUrl = server.publicUrl();
  settings.localUrl = server.localUrl();
  settings.dbHost = QStringLiteral("db.test,1433");
  settings.extraCaCertificates = ScriptedHttpsServer::trustedCaCertificates();
  settings.probeTimeout = probeTimeout;
  settings.stallTimeout = stallTimeout;
  return settings;
}
