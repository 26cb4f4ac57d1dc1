#pragma once

#include "scripted_request.h"

#include <QByteArray>

// Cuts HTTP/1.1 requests out of the bytes of one connection, which may arrive in
// any number of pieces. Bodies are framed by Content-Length only.
class HttpRequestParser {
 public:
  enum class Status { Incomplete, Complete, Malformed };

  void append(const QByteArray& bytes);

  // Takes the next complete request off the buffer into `request`; its listener
  // and connectionId are left for the caller. After Malformed, errorText() says why.
  Status takeRequest(ScriptedRequest& request);
  QByteArray errorText() const;

 private:
  Status fail(const char* reason);
  bool parseRequestLine(const QByteArray& line, ScriptedRequest& request);
  bool parseHeaderLine(const QByteArray& line, ScriptedRequest& request);
  bool readContentLength(const ScriptedRequest& request, qsizetype& length);

  QByteArray buffer_;
  QByteArray errorText_;
};
