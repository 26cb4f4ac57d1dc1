#pragma once

// The dashboard's service client pointed at a real lumedra-service, with the
// test CA trusted, and the result of one of its actions.

#include "backend/database_connect.h"
#include "protocol/protocol.h"
#include "support/test_certificates.h"

#include <QFuture>
#include <QString>
#include <QTest>
#include <QUrl>

#include <stdexcept>

// `base` is the service's https://host:port; both of its paths are used.
inline void pointClientAtService(const QString& base, const QString& dbHost,
                                 const QString& clientCertificateFile = {}) {
  const auto path = [](std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  };
  ServiceSettings settings;
  settings.publicUrl = QUrl(base + path(lumedra::protocol::kPublicPath));
  settings.localUrl = QUrl(base + path(lumedra::protocol::kLocalPath));
  settings.dbHost = dbHost;
  settings.extraCaCertificates = test_certificates::caCertificates();
  settings.clientCertificateFile = clientCertificateFile;
  DatabaseProvider::setSettings(settings);
}

// The action's result, the event loop running meanwhile; its failure is
// thrown as the client threw it.
template <typename T>
T resultOf(const QFuture<T>& future, int timeoutMs = 30000) {
  if (!QTest::qWaitFor([&] { return future.isFinished(); }, timeoutMs)) {
    throw std::runtime_error("the service client never finished");
  }
  return future.result();
}
