#pragma once

#include <QByteArray>
#include <QList>

#include <utility>

// Index of the listener a request arrived on.
inline constexpr int kPublicListener = 0;
inline constexpr int kLocalListener = 1;

// One HTTP request as the scripted server received it.
struct ScriptedRequest {
  int listener = kPublicListener;
  quint64 connectionId = 0;  // equal for requests sharing one TCP connection
  QByteArray method;
  QByteArray path;
  QList<std::pair<QByteArray, QByteArray>> headers;  // arrival order, names as sent
  QByteArray body;                                   // exactly the Content-Length bytes
  QByteArray raw;                                    // head and body as received

  // Value of the first header with this name (case-insensitive); empty when absent.
  QByteArray header(const QByteArray& name) const;
  bool hasHeader(const QByteArray& name) const;
};
