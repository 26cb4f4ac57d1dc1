#pragma once

#include <QByteArray>
#include <QFuture>
#include <QSslConfiguration>
#include <QUrl>

#include <chrono>

// What came back for a POST that reached an HTTP answer, whatever its status.
struct HttpAnswer {
  int status = 0;
  QByteArray contentType;
  QByteArray body;
  // The actions beyond the original ones that the service says it offers.
  QByteArray extensions;
};

// How long a POST may take before it counts as a transport failure.
struct PostDeadline {
  enum class Kind { Total, NoProgress };
  Kind kind = Kind::NoProgress;
  std::chrono::milliseconds limit{30000};
};

// POSTs a JSON body on a network client of its own (so a connection of its
// own), closed as soon as the answer is read. Completes with the answer, or
// fails with an AppError naming the transport failure or the time-out.
QFuture<HttpAnswer> httpPost(const QUrl& url, const QByteArray& body,
                             const QSslConfiguration& ssl, PostDeadline deadline);
