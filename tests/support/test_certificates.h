#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>

// Which certificate a listener presents. All but Untrusted are issued by the test
// CA; Expired and WrongHost must still fail a client's verification.
enum class ServerCertificate { Valid, Expired, WrongHost, Untrusted };

// The committed files of tests/certs (made by make-certs.sh).
namespace test_certificates {

QString caPemPath();
// The certificate's files are <baseName>.pem and <baseName>.key.
QString baseName(ServerCertificate certificate);
QList<QSslCertificate> caCertificates();

// TLS settings of a listener presenting `certificate`.
QSslConfiguration serverConfiguration(ServerCertificate certificate);

// A copy of the file `fileName` in `folder` that its owner alone may read
// and write, as the dashboard wants a user's certificate file; its path.
QString ownerOnlyCopy(const QString& fileName, const QString& folder);
// The same copy, but readable by everyone (0644).
QString sharedCopy(const QString& fileName, const QString& folder);

}  // namespace test_certificates
