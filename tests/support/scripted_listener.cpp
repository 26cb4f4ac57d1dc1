#include "scripted_listener.h"

#include "scripted_connection.h"

#include <QSslSocket>

namespace {

// Ephemeral ports tried on 127.0.0.1 before giving up on one that ::1 also has free.
constexpr int kPortAttempts = 20;

}  // namespace

// One listening socket; every connection it takes goes to the listener.
class ScriptedListener::Socket : public QTcpServer {
 public:
  explicit Socket(std::function<void(qintptr)> accept) : accept_(std::move(accept)) {}

 protected:
  void incomingConnection(qintptr socketDescriptor) override { accept_(socketDescriptor); }

 private:
  std::function<void(qintptr)> accept_;
};

ScriptedListener::ScriptedListener(int index, const QSslConfiguration& tls,
                                   ScriptedServerState& state, QObject* parent)
    : QObject(parent), index_(index), tls_(tls), state_(state) {}

ScriptedListener::~ScriptedListener() = default;

bool ScriptedListener::open(quint16 port) {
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

void ScriptedListener::shut() {
  sockets_.clear();
  const auto connections = findChildren<ScriptedConnection*>(Qt::FindDirectChildrenOnly);
  for (ScriptedConnection* connection : connections) {
    connection->drop();
  }
}

bool ScriptedListener::isListening() const { return !sockets_.empty(); }

quint16 ScriptedListener::serverPort() const {
  return sockets_.empty() ? 0 : sockets_.front()->serverPort();
}

void ScriptedListener::accept(qintptr socketDescriptor) {
  auto* socket = new QSslSocket;
  if (!socket->setSocketDescriptor(socketDescriptor)) {
    delete socket;
    return;
  }
  socket->setSslConfiguration(tls_);
  new ScriptedConnection(socket, index_, state_, this);
  socket->startServerEncryption();
}
