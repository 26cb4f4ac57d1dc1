/*
 * Asks a separate TLS front to start or stop serving a port, over a line protocol on a loopback
 * control port. Each request gets its own TCP connection, sends one line and reads one line back.
 * An unexpected answer becomes a std::runtime_error that quotes it.
 */
#include "tls_front_client.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <stdexcept>

namespace {

constexpr int kControlTimeoutMs = 10000;

}  // namespace

std::optional<TlsFrontClient> TlsFrontClient::fromEnvironment() {
  const QString address = qEnvironmentVariable("LUMEDRA_TLS_FRONT");
  if (address.isEmpty()) return std::nullopt;
  bool valid = false;
  const quint16 port = address.section(QLatin1Char(':'), -1).toUShort(&valid);
  if (!valid || port == 0) {
    throw std::runtime_error("LUMEDRA_TLS_FRONT is not 127.0.0.1:<port>: " + address.toStdString());
  }
  return TlsFrontClient(port);
}

quint16 TlsFrontClient::open(const QString& certificate, quint16 plainPort, quint16 port) const {
  const QString answer =
      ask(QStringLiteral("open %1 %2 %3").arg(certificate).arg(plainPort).arg(port));
  bool valid = false;
  // "ok 4433" gives 4433, while a bare "ok" leaves an empty text that fails the conversion.
  const quint16 served = answer.section(QLatin1Char(' '), 1).toUShort(&valid);
  if (!answer.startsWith(QLatin1String("ok ")) || !valid) {
    throw std::runtime_error("the TLS front cannot serve " + certificate.toStdString() + ": " +
                             answer.toStdString());
  }
  return served;
}

void TlsFrontClient::close(quint16 port) const {
  const QString answer = ask(QStringLiteral("close %1").arg(port));
  if (answer != QLatin1String("ok")) {
    throw std::runtime_error("the TLS front cannot close port " + std::to_string(port) + ": " +
                             answer.toStdString());
  }
}

QString TlsFrontClient::ask(const QString& request) const {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, controlPort_);
  socket.write(request.toUtf8() + '\n');
  // The answer may arrive in pieces, so this loops until a whole line is there; the timeout
  // applies to each wait, not to the total.
  while (!socket.canReadLine()) {
    if (!socket.waitForReadyRead(kControlTimeoutMs)) {
      throw std::runtime_error("no answer from the TLS front: " + socket.errorString().toStdString());
    }
  }
  return QString::fromUtf8(socket.readLine()).trimmed();
}
