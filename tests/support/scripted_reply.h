#pragma once

#include "scripted_request.h"

#include <QByteArray>
#include <QList>

#include <chrono>
#include <functional>
#include <optional>

// What the scripted server does with one request. Every wait is a timer on the
// server thread, so a slow or silent reply never holds up other connections.
// neverAnswer wins over everything else; rawResponse over the fields after it.
// Later requests on the same connection wait until this reply is complete.
struct ScriptedReply {
  int status = 200;
  std::optional<QByteArray> contentType = "application/json; charset=utf-8";  // nullopt: no header
  QByteArray body;
  // More header lines, written as they are ("Name: value").
  QList<QByteArray> extraHeaders;
  std::chrono::milliseconds delay{0};  // wait before anything is sent
  bool neverAnswer = false;            // keep the connection open and stay silent
  // Announce the full Content-Length, send only this many body bytes, then close.
  std::optional<qsizetype> truncateAfter;
  // Send these bytes (after `delay`) instead of a response, then close.
  std::optional<QByteArray> rawResponse;
  // Send the head (and the truncated part, if any), wait this long, then send the
  // rest of the body (or close, when truncated).
  std::chrono::milliseconds stallAfterHeaders{0};
};

// Decides the reply to each request; runs on the server thread and must not throw.
using Script = std::function<ScriptedReply(const ScriptedRequest&)>;
