#pragma once

// How each platform's TLS backend takes the user's certificate (see
// client_certificate.h); one implementation per platform.

#include <QByteArray>
#include <QSslConfiguration>

namespace client_certificate_backend {

// Puts the certificate of `pkcs12`, a PKCS#12 file without a password, and its
// key into `configuration`; false when the file holds no such pair.
bool presentPkcs12(QSslConfiguration& configuration, const QByteArray& pkcs12);

// The platform's own sources besides the file, if it has any.
void presentPlatformSources(QSslConfiguration& configuration);

}  // namespace client_certificate_backend
