#pragma once

#include "http_request_parser.h"
#include "scripted_reply.h"

#include <QObject>

class QSslSocket;
class ScriptedServerState;

// One accepted TLS connection: reads requests in order, asks the script for each
// reply and sends it, keeping the connection alive between requests. Lives on the
// server thread and deletes itself once the connection is gone.
class ScriptedConnection : public QObject {
  Q_OBJECT

 public:
  // Takes ownership of `socket`, whose server handshake the caller starts.
  ScriptedConnection(QSslSocket* socket, int listener, ScriptedServerState& state,
                     QObject* parent);

  // Cuts the connection at once, as a stopped service would.
  void drop();

 private:
  void readIncoming();
  void serveNextRequest();
  void answer(const ScriptedReply& reply, bool closeAfter);
  void sendReply(const ScriptedReply& reply, bool closeAfter);
  void finishReply(const QByteArray& rest, bool closeAfter);

  QSslSocket* socket_;
  int listener_;
  quint64 connectionId_;
  ScriptedServerState& state_;
  HttpRequestParser parser_;
  bool replying_ = false;  // a reply is scheduled or partly sent; later requests wait
};
