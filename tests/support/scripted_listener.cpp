#include "scripted_listener.h"

#include "scripted_connection.h"

#include <QSslSocket>

ScriptedListener::ScriptedListener(int index, const QSslConfiguration& tls,
                                   ScriptedServerState& state, QObject* parent)
    : QTcpServer(parent), index_(index), tls_(tls), state_(state) {}

bool ScriptedListener::open(quint16 port) { return listen(QHostAddress::LocalHost, port); }

void ScriptedListener::shut() {
  close();
  const auto connections = findChildren<ScriptedConnection*>(Qt::FindDirectChildrenOnly);
  for (ScriptedConnection* connection : connections) {
    connection->drop();
  }
}

void ScriptedListener::incomingConnection(qintptr socketDescriptor) {
  auto* socket = new QSslSocket;
  if (!socket->setSocketDescriptor(socketDescriptor)) {
    delete socket;
    return;
  }
  socket->setSslConfiguration(tls_);
  new ScriptedConnection(socket, index_, state_, this);
  socket->startServerEncryption();
}
