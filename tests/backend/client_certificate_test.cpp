// The user's client certificate: a PKCS#12 file without a password handed to
// the platform's TLS backend, looked for in the folder of the preference store.

#include "backend/client_certificate.h"
#include "support/test_certificates.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QTemporaryDir folder;

// The dashboard reads a certificate file only its user may read.
QString certificateFile(const char* name) {
  return test_certificates::ownerOnlyCopy(QString::fromUtf8(name), folder.path());
}

// The configuration as the user's certificate left it.
QSslConfiguration presented(const QString& file) {
  QSslConfiguration configuration;
  presentClientCertificate(configuration, file);
  return configuration;
}

// Whether the file's certificate reaches the platform's TLS backend: Qt's own
// certificate and key on Linux; on Windows, whose Schannel keeps the key, the
// file itself.
bool carriesTheFile(const QSslConfiguration& configuration) {
#ifdef Q_OS_WIN
  return configuration.backendConfiguration().contains("SchannelClientPkcs12");
#else
  return !configuration.localCertificate().isNull();
#endif
}

}  // namespace

class ClientCertificateTest : public QObject {
  Q_OBJECT

 private slots:
  void aFileWithoutPasswordIsPresented();
  void aFileThatCannotBeReadIsNotPresented_data();
  void aFileThatCannotBeReadIsNotPresented();
  void theFileIsLookedForNextToThePreferenceStore();
};

void ClientCertificateTest::aFileWithoutPasswordIsPresented() {
  const QString file = certificateFile("client-manager.p12");
  const QSslConfiguration configuration = presented(file);
  QVERIFY(carriesTheFile(configuration));
#ifdef Q_OS_WIN
  QFile input(file);
  QVERIFY(input.open(QIODevice::ReadOnly));
  QCOMPARE(configuration.backendConfiguration().value("SchannelClientPkcs12").toByteArray(),
           input.readAll());
#else
  const QSslCertificate certificate = configuration.localCertificate();
  QCOMPARE(certificate.subjectInfo(QSslCertificate::CommonName),
           QStringList{QStringLiteral("Ana Núñez")});
  QVERIFY(!configuration.privateKey().isNull());
  QCOMPARE(configuration.privateKey().type(), QSsl::PrivateKey);
  QCOMPARE(configuration.privateKey().algorithm(), certificate.publicKey().algorithm());
#endif
}

void ClientCertificateTest::aFileThatCannotBeReadIsNotPresented_data() {
  QTest::addColumn<QString>("file");
  QTest::newRow("none there") << QStringLiteral(LUMEDRA_TEST_CERTS_DIR "/no-such-file.p12");
  QTest::newRow("with a password") << certificateFile("client-manager-with-password.p12");
  QTest::newRow("PEM, not PKCS#12") << certificateFile("client-manager.pem");
  QTest::newRow("a folder") << QStringLiteral(LUMEDRA_TEST_CERTS_DIR);
#ifndef Q_OS_WIN
  QDir(folder.path()).mkdir("shared");
  QTest::newRow("others may read it")
      << test_certificates::sharedCopy("client-manager.p12", folder.path() + "/shared");
#endif
}

void ClientCertificateTest::aFileThatCannotBeReadIsNotPresented() {
  QFETCH(QString, file);
  const QSslConfiguration configuration = presented(file);
  QVERIFY(!carriesTheFile(configuration));
#ifdef Q_OS_WIN
  // The personal store stays a source whatever becomes of the file.
  QCOMPARE(configuration.backendConfiguration().value("SchannelClientCertificateStore").toString(),
           QStringLiteral("MY"));
#endif
}

void ClientCertificateTest::theFileIsLookedForNextToThePreferenceStore() {
  const QFileInfo location(clientCertificateLocation());
  QCOMPARE(location.fileName(), QStringLiteral("Lumedra.p12"));
#ifdef Q_OS_WIN
  // The store itself is the registry; its folder is the roaming profile's.
  const QString folder = QDir::fromNativeSeparators(qEnvironmentVariable("APPDATA")) + "/Virento";
#else
  const QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Virento"),
                        QStringLiteral("Lumedra"));
  const QString folder = QFileInfo(store.fileName()).absolutePath();
#endif
  QCOMPARE(location.absolutePath(), folder);
}

QTEST_GUILESS_MAIN(ClientCertificateTest)
#include "client_certificate_test.moc"
