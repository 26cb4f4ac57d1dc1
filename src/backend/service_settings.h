#pragma once

#include <QList>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <chrono>

// Where the service is and how long to wait for it. The program runs with the
// build-time settings; tests point it at their own servers.
struct ServiceSettings {
  QUrl publicUrl;
  QUrl localUrl;
  QString dbHost;
  // Trusted on top of the platform's store; verification is never switched off.
  QList<QSslCertificate> extraCaCertificates;
  // The user's PKCS#12 file, shown to the service when it asks (see
  // client_certificate.h); none when empty or when there is no such file.
  QString clientCertificateFile;
  // The probe gives up this long after it was sent, in total.
  std::chrono::milliseconds probeTimeout{5000};
  // An action fails when its transfer makes no progress for this long.
  std::chrono::milliseconds stallTimeout{30000};

  static ServiceSettings fromBuild();
  QSslConfiguration sslConfiguration() const;
};
