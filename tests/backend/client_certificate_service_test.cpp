// The user's client certificate against the real service: the Windows
// dashboard under Wine, the service natively (support/live_service.py), where
// no network may save and only a certificate of the clients' CA that is not
// revoked lets a save through. Reads stay open to every user.

#include "backend/app_error.h"
#include "support/live_service_client.h"
#include "support/test_certificates.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

const QTemporaryDir folder;

}  // namespace

class ClientCertificateServiceTest : public QObject {
  Q_OBJECT

 private slots:
  void aClientCertificateLetsTheUserSave_data();
  void aClientCertificateLetsTheUserSave();
};

void ClientCertificateServiceTest::aClientCertificateLetsTheUserSave_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<bool>("saves");
  const auto userOnly = [](const char* name) {
    return test_certificates::ownerOnlyCopy(QString::fromUtf8(name), folder.path());
  };
  QTest::newRow("manager") << userOnly("client-manager.p12") << true;
  QTest::newRow("revoked") << userOnly("client-revoked.p12") << false;
  QTest::newRow("with a password") << userOnly("client-manager-with-password.p12") << false;
  QTest::newRow("not a PKCS#12 file") << userOnly("client-manager.pem") << false;
  QTest::newRow("none") << folder.path() + "/no-such-file.p12" << false;
}

void ClientCertificateServiceTest::aClientCertificateLetsTheUserSave() {
  QFETCH(QString, file);
  QFETCH(bool, saves);
  const QString service = qEnvironmentVariable("LUMEDRA_LIVE_SERVICE");
  if (service.isEmpty()) {
    QSKIP("no service to run against: set LUMEDRA_SERVICE_BINARY to a built lumedra-service");
  }
  pointClientAtService(service, QStringLiteral("localhost,1433"), file);

  QCOMPARE(resultOf(DatabaseProvider::getSucursales()).size(), 3);
  bool saved = false;
  try {
    saved = resultOf(DatabaseProvider::guardaMetas(12, 175, 325, 525));
  } catch (const AppError& error) {
    QCOMPARE(error.text(), QStringLiteral("Error de conexión"));
  }
  QCOMPARE(saved, saves);
}

QTEST_GUILESS_MAIN(ClientCertificateServiceTest)
#include "client_certificate_service_test.moc"
