#include "backend/client_certificate.h"

#include "backend/client_certificate_backend.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <cstdio>
#include <optional>

namespace {

void warn(const QString& file, const char* why) {
  std::fprintf(stderr,
               "Aviso: no se pudo leer el certificado de cliente %s (%s); se sigue sin él.\n",
               qUtf8Printable(file), why);
}

// The file's bytes; none when there is no file or it may not be used.
std::optional<QByteArray> readCertificateFile(const QString& file) {
  QFile input(file);
  if (!input.exists()) return std::nullopt;
#ifndef Q_OS_WIN
  // As ssh does with its keys: a key that others may read is not the user's
  // alone any more. (Windows keeps a profile's files to their user.)
  constexpr auto kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                           QFileDevice::ReadOther | QFileDevice::WriteOther;
  if (input.permissions() & kOthers) {
    warn(file, "otros usuarios pueden leerlo; permisos 0600");
    return std::nullopt;
  }
#endif
  if (!input.open(QIODevice::ReadOnly)) {
    warn(file, qUtf8Printable(input.errorString()));
    return std::nullopt;
  }
  return input.readAll();
}

}  // namespace

QString clientCertificateLocation() {
  // Where the preference store's file is on every platform, or would be on
  // Windows, whose store is the registry.
  const QSettings store(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Virento"),
                        QStringLiteral("Lumedra"));
  return QFileInfo(store.fileName()).absolutePath() + QStringLiteral("/Lumedra.p12");
}

void presentClientCertificate(QSslConfiguration& configuration, const QString& file) {
  client_certificate_backend::presentPlatformSources(configuration);
  const auto bytes = readCertificateFile(file);
  if (bytes && !client_certificate_backend::presentPkcs12(configuration, *bytes)) {
    warn(file, "no es un archivo PKCS#12 sin contraseña");
  }
}
