// The user's client certificate: read from a PKCS#12 file without a password
// through the platform's TLS backend, and looked for in the folder of the
// preference store.

#include "backend/client_certificate.h"
#include "support/test_certificates.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QTemporaryDir folder;

// The dashboard reads a certificate file only its user may read.
QString certificateFile(const char* name) {
  return test_certificates::ownerOnlyCopy(QString::fromUtf8(name), folder.path());
}

}  // namespace

class ClientCertificateTest : public QObject {
  Q_OBJECT

 private slots:
  void aFileWithoutPasswordGivesCertificateAndKey();
  void aFileThatCannotBeReadGivesNone_data();
  void aFileThatCannotBeReadGivesNone();
  void theFileIsLookedForNextToThePreferenceStore();
};

void ClientCertificateTest::aFileWithoutPasswordGivesCertificateAndKey() {
#ifdef Q_OS_WIN
  QSKIP("Qt 6.4's Schannel backend reads no PKCS#12 file: not yet read on Windows");
#endif
  const auto read = readClientCertificate(certificateFile("client-manager.p12"));
  QVERIFY(read);
  QCOMPARE(read->certificate.subjectInfo(QSslCertificate::CommonName),
           QStringList{QStringLiteral("Ana Núñez")});
  QVERIFY(!read->privateKey.isNull());
  QCOMPARE(read->privateKey.type(), QSsl::PrivateKey);
  QCOMPARE(read->privateKey.algorithm(), read->certificate.publicKey().algorithm());
}

void ClientCertificateTest::aFileThatCannotBeReadGivesNone_data() {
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

void ClientCertificateTest::aFileThatCannotBeReadGivesNone() {
  QFETCH(QString, file);
  QVERIFY(!readClientCertificate(file));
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
