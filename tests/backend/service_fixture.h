#pragma once

// A scripted HTTPS server with the service client pointed at it: probe on the
// public listener, fallback on the local one, short time-outs.

#include "backend/database_connect.h"
#include "support/client_settings.h"
#include "support/scripted_https_server.h"

#include <QFuture>
#include <QTest>

#include <chrono>
#include <memory>

inline ServiceSettings settingsFor(const ScriptedHttpsServer& server) {
  return clientSettingsFor(server, std::chrono::milliseconds(500), std::chrono::milliseconds(800));
}

// Waits (running the event loop) until the future settles.
template <typename T>
bool settle(const QFuture<T>& future, int timeoutMs = 15000) {
  return QTest::qWaitFor([&] { return future.isFinished(); }, timeoutMs);
}

// The failure text of a settled future, or empty when it succeeded.
template <typename T>
QString failureOf(QFuture<T> future) {
  try {
    future.waitForFinished();
    if constexpr (!std::is_void_v<T>) future.result();
  } catch (const AppError& error) {
    return error.text();
  } catch (const std::exception& error) {
    return QString::fromUtf8(error.what());
  }
  return {};
}

// Answers the probe on the public listener as given and every action with
// `action`; requests on the local listener get `local` (the action by default).
inline Script probeThen(ScriptedReply probe, ScriptedReply action,
                        std::optional<ScriptedReply> local = std::nullopt) {
  return [=](const ScriptedRequest& request) {
    if (request.listener == kLocalListener) return local.value_or(action);
    const bool isProbe = request.body.contains("\"action\":\"\"");
    return isProbe ? probe : action;
  };
}
