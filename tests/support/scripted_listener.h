#pragma once

#include <QSslConfiguration>
#include <QTcpServer>

class ScriptedServerState;

// A TLS listening socket on 127.0.0.1 that hands each connection to a
// ScriptedConnection. Lives on the server thread.
class ScriptedListener : public QTcpServer {
  Q_OBJECT

 public:
  ScriptedListener(int index, const QSslConfiguration& tls, ScriptedServerState& state,
                   QObject* parent);

  // Listens on `port` (0: any free port).
  bool open(quint16 port);
  // Stops listening and cuts the open connections.
  void shut();

 protected:
  void incomingConnection(qintptr socketDescriptor) override;

 private:
  int index_;
  QSslConfiguration tls_;
  ScriptedServerState& state_;
};
