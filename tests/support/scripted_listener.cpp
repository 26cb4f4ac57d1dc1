#include "scripted_listener.h"

#include "scripted_connection.h"

#include <QSslSocket>

#include <stdexcept>
#include <utility>

namespace {

// Ephemeral ports tried on 127.0.0.1 before giving up on one that ::1 also has free.
constexpr int kPortAttempts = 20;

}  // namespace

// One listening socket; every connection it takes goes to the listener.
class ScriptedListener::Socket : public QTcpServer {
 public:
  explicit Socket(std::function<void(qintptr)> accept) : accept_(std::move(accept)) {}

 protected:
  // Takes the raw descriptor before QTcpServer wraps it in a plain QTcpSocket, because accept()
  // needs a QSslSocket.
  void incomingConnection(qintptr socketDescriptor) override { accept_(socketDescriptor); }

 private:
  std::function<void(qintptr)> accept_;
};

ScriptedListener::ScriptedListener(int index, ServerCertificate certificate,
                                   ScriptedServerState& state, QObject* parent)
    : QObject(parent),
      index_(index),
      certificate_(certificate),
      front_(TlsFrontClient::fromEnvironment()),
      state_(state) {
  if (!front_) tls_ = test_certificates::serverConfiguration(certificate);
}

// The front's port would otherwise outlive the listener in the front.
ScriptedListener::~ScriptedListener() { closeFrontPort(); }

bool ScriptedListener::open(quint16 port) {
  return front_ ? openBehindFront(port) : openOnLoopback(port);
}

bool ScriptedListener::openBehindFront(quint16 port) {
  if (listenOn(QHostAddress::LocalHost, 0)) return false;
  try {
    frontPort_ = front_->open(test_certificates::baseName(certificate_),
                              sockets_.front()->serverPort(), port);
  } catch (const std::runtime_error& error) {
    qWarning("%s", error.what());
    // frontPort_ is still 0 here, so this only releases the plain socket.
    shut();
    return false;
  }
  return true;
}

bool ScriptedListener::openOnLoopback(quint16 port) {
  for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
    if (listenOn(QHostAddress::LocalHost, port)) return false;
    const auto ipv6 = listenOn(QHostAddress::LocalHostIPv6, serverPort());
    // A machine without an IPv6 loopback needs no second socket.
    if (!ipv6 || *ipv6 == QAbstractSocket::SocketAddressNotAvailableError ||
        *ipv6 == QAbstractSocket::UnsupportedSocketOperationError) {
      return true;
    }
    shut();
    if (port != 0) return false;
  }
  return false;
}

std::optional<QAbstractSocket::SocketError> ScriptedListener::listenOn(const QHostAddress& address,
                                                                       quint16 port) {
  auto socket = std::make_unique<Socket>([this](qintptr descriptor) { accept(descriptor); });
  if (!socket->listen(address, port)) return socket->serverError();
  sockets_.push_back(std::move(socket));
  return std::nullopt;
}

void ScriptedListener::closeFrontPort() {
  if (frontPort_ == 0) return;
  try {
    // The port is zeroed before close() runs, so a close that throws is not repeated by the
    // destructor.
    front_->close(std::exchange(frontPort_, 0));
  } catch (const std::runtime_error& error) {
    qWarning("%s", error.what());  // clients that are not refused then show it
  }
}

void ScriptedListener::shut() {
  closeFrontPort();
  sockets_.clear();
  // The list is a snapshot, so the loop does not depend on the child list staying unchanged while
  // connections drop.
  const auto connections = findChildren<ScriptedConnection*>(Qt::FindDirectChildrenOnly);
  for (ScriptedConnection* connection : connections) {
    connection->drop();
  }
}

bool ScriptedListener::isListening() const { return !sockets_.empty(); }

quint16 ScriptedListener::serverPort() const {
  if (front_) return frontPort_;
  return sockets_.empty() ? 0 : sockets_.front()->serverPort();
}

void ScriptedListener::accept(qintptr socketDescriptor) {
  auto* socket = new QSslSocket;
  if (!socket->setSocketDescriptor(socketDescriptor)) {
    delete socket;
    return;
  }
  // Passing this listener lets shut() find the connection among its direct children.
  new ScriptedConnection(socket, index_, state_, this);
  if (front_) return;  // the front did the handshake; plain bytes arrive here
  socket->setSslConfiguration(tls_);
  socket->startServerEncryption();
}
