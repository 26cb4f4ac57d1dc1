#pragma once

#include "test_certificates.h"
#include "tls_front_client.h"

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
//
// Under a TLS front (TlsFrontClient) the front serves TLS on that port and
// relays to a plain port of this listener on 127.0.0.1.
class ScriptedListener : public QObject {
  Q_OBJECT

 public:
  // Throws std::runtime_error when the certificate cannot be read.
  ScriptedListener(int index, ServerCertificate certificate, ScriptedServerState& state,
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

  bool openOnLoopback(quint16 port);
  bool openBehindFront(quint16 port);
  void closeFrontPort();
  // No value once listening; else why not.
  std::optional<QAbstractSocket::SocketError> listenOn(const QHostAddress& address, quint16 port);
  void accept(qintptr socketDescriptor);

  int index_;
  ServerCertificate certificate_;
  std::optional<TlsFrontClient> front_;
  quint16 frontPort_ = 0;
  QSslConfiguration tls_;  // without a front
  ScriptedServerState& state_;
  std::vector<std::unique_ptr<Socket>> sockets_;
};
