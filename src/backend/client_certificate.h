#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

#include <optional>

// The user's own certificate, which the service may ask for before it lets
// goals be saved from outside the office's networks: a PKCS#12 file without
// a password, "Lumedra.p12", in the user's configuration folder next to the
// preference store (~/.config/Virento on Linux, %APPDATA%\Virento on
// Windows), readable by the user alone. Read once, when the service's
// settings are made. Qt 6.4's Schannel backend reads no PKCS#12, so on
// Windows the file is named on standard error as unreadable, for now.
struct ClientCertificate {
  QSslCertificate certificate;
  QSslKey privateKey;
  // What the file holds besides: the chain to the issuer, if any.
  QList<QSslCertificate> chain;
};

// Where the dashboard looks for the file.
QString clientCertificateLocation();

// The certificate in `file`; none when there is no file. A file that cannot
// be read, or that others may read, is reported on standard error, and the
// dashboard goes on without.
std::optional<ClientCertificate> readClientCertificate(const QString& file);
