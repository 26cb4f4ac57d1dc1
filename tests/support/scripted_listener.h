#pragma once

#include <QObject>
#include <QSslConfiguration>
#include <QTcpServer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ScriptedServerState;

// A TLS listening port on the loopback addresses that "localhost" may resolve
// to: 127.0.0.1 always, ::1 as well when the machine has it. Hands each
// connection to a ScriptedConnection. Lives on the server thread.
class ScriptedListener : public QObject {
  Q_OBJECT

 public:
  ScriptedListener(int index, const QSslConfiguration& tls, ScriptedServerState& state,
                   QObject* parent);
  ~ScriptedListener() override;

  // Listens on `port` (0: a port free on both addresses).
  bool open(quint16 port);
  // Stops listening and cuts the open connections.
  void shut();
  bool isListening() const;
  quint16 serverPort() const;

 private:
  class Socket;

  // No value once listening; else why not.
  std::optional<QAbstractSocket::SocketError> listenOn(const QHostAddress& address, quint16 port);
  void accept(qintptr socketDescriptor);

  int index_;
  QSslConfiguration tls_;
  ScriptedServerState& state_;
  std::vector<std::unique_ptr<Socket>> sockets_;
};
