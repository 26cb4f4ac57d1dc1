#include "backend/service_settings.h"

#include "backend/client_certificate.h"
#include "build_config.h"

#include <QSslCertificate>

namespace {

// Read once per run: the store barely changes while the dashboard runs, and
// reading it parses every certificate in it (hundreds on Debian, seconds of
// work under Wine) for each request otherwise.
const QList<QSslCertificate>& platformCaCertificates() {
  static const QList<QSslCertificate> certificates = QSslConfiguration::systemCaCertificates();
  return certificates;
}

}  // namespace

ServiceSettings ServiceSettings::fromBuild() {
  ServiceSettings settings;
  settings.publicUrl = QUrl(QString::fromUtf8(build_config::kPublicUrl));
  settings.localUrl = QUrl(QString::fromUtf8(build_config::kLocalUrl));
  settings.dbHost = QString::fromUtf8(build_config::kDbHost);
  settings.extraCaCertificates = QSslCertificate::fromData(build_config::kTrustedCaPem, QSsl::Pem);
  settings.clientCertificateFile = clientCertificateLocation();
  return settings;
}

QSslConfiguration ServiceSettings::sslConfiguration() const {
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  // Setting a CA list replaces the platform's store, so start from it.
  configuration.setCaCertificates(platformCaCertificates() + extraCaCertificates);
  configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
  presentClientCertificate(configuration, clientCertificateFile);
  return configuration;
}
