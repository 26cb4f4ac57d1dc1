/*
 * Loads the test certificates and keys from a directory fixed at compile time. baseName() maps
 * each certificate kind to a file stem, from which serverConfiguration() reads the ".key" and
 * ".pem" pair into a server-side TLS setup. The copy functions place a file in another folder with
 * chosen permissions. Files that cannot be read or copied raise std::runtime_error.
 */
#include "test_certificates.h"

#include <QFile>
#include <QSslKey>

#include <stdexcept>

namespace test_certificates {
namespace {

QString certificatePath(const QString& fileName) {
  return QStringLiteral(LUMEDRA_TEST_CERTS_DIR "/") + fileName;
}

QByteArray readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw std::runtime_error("cannot read test certificate file " + path.toStdString());
  }
  return file.readAll();
}

QString copyWith(const QString& fileName, const QString& folder,
                 QFileDevice::Permissions permissions) {
  const QString copy = folder + QLatin1Char('/') + fileName;
  // QFile::copy() refuses to overwrite, so an earlier copy has to go first. The result is ignored
  // because the file is often not there.
  QFile::remove(copy);
  if (!QFile::copy(certificatePath(fileName), copy) || !QFile::setPermissions(copy, permissions)) {
    throw std::runtime_error("cannot copy test certificate file " + fileName.toStdString());
  }
  return copy;
}

}  // namespace

QString baseName(ServerCertificate certificate) {
  switch (certificate) {
    case ServerCertificate::Valid:
      return QStringLiteral("server-valid");
    case ServerCertificate::Expired:
      return QStringLiteral("server-expired");
    case ServerCertificate::WrongHost:
      return QStringLiteral("server-wrong-host");
    case ServerCertificate::Untrusted:
      return QStringLiteral("server-untrusted");
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  throw std::invalid_argument("unknown server certificate");
}

QString caPemPath() { return certificatePath(QStringLiteral("test-ca.pem")); }

QList<QSslCertificate> caCertificates() {
  // A missing file throws, but content that holds no PEM certificate gives an empty list.
  return QSslCertificate::fromData(readFile(caPemPath()), QSsl::Pem);
}

QSslConfiguration serverConfiguration(ServerCertificate certificate) {
  const QString name = baseName(certificate);
  const QSslKey key(readFile(certificatePath(name + QStringLiteral(".key"))), QSsl::Ec, QSsl::Pem);
  const QList<QSslCertificate> chain =
      QSslCertificate::fromData(readFile(certificatePath(name + QStringLiteral(".pem"))), QSsl::Pem);
  // Qt reports undecodable data as a null key or an empty list, not as an error. A key that is not
  // EC also ends up here.
  if (key.isNull() || chain.isEmpty()) {
    throw std::runtime_error("unreadable test certificate " + name.toStdString());
  }
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  // Only the first certificate in the file is presented; later ones are not sent as intermediates.
  configuration.setLocalCertificate(chain.first());
  configuration.setPrivateKey(key);
  configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
  // Clients are not verified; loading the system store per connection is slow.
  configuration.setCaCertificates({});
  configuration.setProtocol(QSsl::TlsV1_2OrLater);
  // Offer HTTP/1.1 only, so clients that would like HTTP/2 fall back to it.
  configuration.setAllowedNextProtocols({QSslConfiguration::NextProtocolHttp1_1});
  return configuration;
}

QString ownerOnlyCopy(const QString& fileName, const QString& folder) {
  return copyWith(fileName, folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// Readable by everyone (0644), unlike the 0600 of ownerOnlyCopy().
QString sharedCopy(const QString& fileName, const QString& folder) {
  return copyWith(fileName, folder,
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                      QFileDevice::ReadOther);
}

}  // namespace test_certificates
