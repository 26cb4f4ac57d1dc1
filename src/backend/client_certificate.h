#pragma once

#include <QSslConfiguration>
#include <QString>

// The user's own certificate, which the service may ask for before it lets
// goals be saved from outside the office's networks. Two sources:
//  - a PKCS#12 file without a password, "Lumedra.p12", in the user's
//    configuration folder next to the preference store (~/.config/Virento on
//    Linux, %APPDATA%\Virento on Windows), readable by the user alone;
//  - on Windows, the user's personal certificate store: a certificate with a
//    private key and client authentication among its uses, issued under an
//    authority the service names when it asks (the file goes first).

// Where the dashboard looks for the file.
QString clientCertificateLocation();

// Gives `configuration` the user's certificate sources; read once, when the
// service's settings are made. A file that cannot be read, or that others may
// read, is named on standard error with the reason, and the dashboard goes on
// without it.
void presentClientCertificate(QSslConfiguration& configuration, const QString& file);
