// The file's certificate through Qt's OpenSSL backend, which reads PKCS#12.

#include "backend/client_certificate_backend.h"

#include <QBuffer>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>

namespace client_certificate_backend {

bool presentPkcs12(QSslConfiguration& configuration, const QByteArray& pkcs12) {
  // QBuffer takes a pointer to a non-const array, hence this copy, which shares its data while it
  // is only read.
  QByteArray bytes = pkcs12;
  QBuffer input(&bytes);
  input.open(QIODevice::ReadOnly);
  QSslKey key;
  QSslCertificate certificate;
  QList<QSslCertificate> chain;
  // Nothing has been set yet, so a failed import leaves the configuration as it was.
  if (!QSslCertificate::importPkcs12(&input, &key, &certificate, &chain)) return false;
  // The user's own certificate has to lead the chain.
  configuration.setLocalCertificateChain(QList{certificate} + chain);
  configuration.setPrivateKey(key);
  return true;
}

void presentPlatformSources(QSslConfiguration&) {}

}  // namespace client_certificate_backend
