/*
 * Serves one connection as a loop: received bytes go to the parser, a complete request to the
 * script, and its reply out through timers, so that delays do not block the server thread.
 * replying_ keeps the answers in order: answer() sets it, and finishReply() clears it on a
 * connection that stays open, then looks for a request that arrived meanwhile.
 */
#include "scripted_connection.h"

#include "http_response.h"
#include "scripted_server_state.h"

#include <QSslSocket>
#include <QTimer>

#include <algorithm>

namespace {

bool asksToClose(const ScriptedRequest& request) {
  return request.header("Connection").toLower().contains("close");
}

}  // namespace

ScriptedConnection::ScriptedConnection(QSslSocket* socket, int listener,
                                       ScriptedServerState& state, QObject* parent)
    : QObject(parent),
      socket_(socket),
      listener_(listener),
      connectionId_(state.nextConnectionId()),
      state_(state) {
  socket_->setParent(this);
  connect(socket_, &QSslSocket::readyRead, this, &ScriptedConnection::readIncoming);
  connect(socket_, &QSslSocket::disconnected, this, &QObject::deleteLater);
  // Handshake failures, resets and garbage all end the connection, never the server.
  connect(socket_, &QSslSocket::errorOccurred, this, &ScriptedConnection::drop);
}

// Called explicitly because abort() emits no disconnected for a socket that is already
// unconnected; a second deleteLater() does no harm.
void ScriptedConnection::drop() {
  socket_->abort();
  deleteLater();
}

void ScriptedConnection::readIncoming() {
  parser_.append(socket_->readAll());
  serveNextRequest();
}

void ScriptedConnection::serveNextRequest() {
  if (replying_) {
    return;
  }
  ScriptedRequest request;
  switch (parser_.takeRequest(request)) {
    case HttpRequestParser::Status::Incomplete:
      return;
    case HttpRequestParser::Status::Malformed:
      // Closes, because the parser leaves the malformed bytes at the front of its buffer.
      answer(http_response::badRequest(parser_.errorText()), true);
      return;
    case HttpRequestParser::Status::Complete:
      request.listener = listener_;
      request.connectionId = connectionId_;
      // Recorded before the script runs, so a request that gets no answer is still seen by the
      // test.
      state_.record(request);
      answer(state_.script()(request), asksToClose(request));
      return;
  }
}

void ScriptedConnection::answer(const ScriptedReply& reply, bool closeAfter) {
  // Stays set for a silent reply, so nothing more is answered on this connection.
  replying_ = true;
  if (reply.neverAnswer) {
    return;
  }
  // With this as its context, the timer is dropped if the connection is deleted first.
  QTimer::singleShot(reply.delay, this,
                     [this, reply, closeAfter] { sendReply(reply, closeAfter); });
}

void ScriptedConnection::sendReply(const ScriptedReply& reply, bool closeAfter) {
  if (reply.rawResponse) {
    // Raw bytes end the connection; empty ones close it without a response.
    finishReply(*reply.rawResponse, true);
    return;
  }
  const bool truncated = reply.truncateAfter.has_value();
  const QByteArray sentBody =
      truncated ? reply.body.left(std::max<qsizetype>(0, *reply.truncateAfter)) : reply.body;
  const QByteArray head = http_response::head(reply, closeAfter);
  // A truncated reply has to close: with a body of 1000 bytes cut after 10, the head announces
  // 1000 and the client would wait for the other 990.
  const bool closes = closeAfter || truncated;
  if (reply.stallAfterHeaders <= std::chrono::milliseconds::zero()) {
    finishReply(head + sentBody, closes);
    return;
  }
  // A truncated body goes out before the stall; a whole one after it.
  socket_->write(truncated ? head + sentBody : head);
  const QByteArray rest = truncated ? QByteArray() : sentBody;
  QTimer::singleShot(reply.stallAfterHeaders, this,
                     [this, rest, closes] { finishReply(rest, closes); });
}

void ScriptedConnection::finishReply(const QByteArray& rest, bool closeAfter) {
  socket_->write(rest);
  if (closeAfter) {
    socket_->disconnectFromHost();  // after the written bytes are flushed
    return;
  }
  replying_ = false;
  serveNextRequest();
}
