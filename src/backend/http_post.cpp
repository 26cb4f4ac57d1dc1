#include "backend/http_post.h"

#include "backend/app_error.h"
#include "protocol/protocol.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPromise>
#include <QTimer>

#include <memory>

namespace {

const QByteArray kExtensionsHeader = QByteArray::fromStdString(std::string(lumedra::protocol::kExtensionsHeader));

// Errors Qt raises for an HTTP answer with a status it dislikes; such an
// answer still arrived, so its status decides, not the transport.
bool isStatusError(QNetworkReply::NetworkError error) {
  return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
         error == QNetworkReply::ProtocolInvalidOperationError ||
         (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

QString seconds(std::chrono::milliseconds limit) {
  return QString::number(static_cast<double>(limit.count()) / 1000.0);
}

QString timeoutText(const PostDeadline& deadline) {
  return deadline.kind == PostDeadline::Kind::Total
             ? QStringLiteral("Tiempo de espera agotado: el servicio no respondió en %1 s")
                   .arg(seconds(deadline.limit))
             : QStringLiteral("Tiempo de espera agotado: la transferencia no avanzó en %1 s")
                   .arg(seconds(deadline.limit));
}

// Aborts the reply when the deadline passes; a no-progress deadline starts
// again with every sign of life from the peer.
void watch(QNetworkReply* reply, const PostDeadline& deadline, std::shared_ptr<bool> timedOut) {
  auto* timer = new QTimer(reply);
  timer->setSingleShot(true);
  QObject::connect(timer, &QTimer::timeout, reply, [reply, timedOut] {
    *timedOut = true;
    reply->abort();
  });
  timer->start(deadline.limit);
  if (deadline.kind == PostDeadline::Kind::NoProgress) {
    const auto restart = [timer, limit = deadline.limit] { timer->start(limit); };
    QObject::connect(reply, &QNetworkReply::encrypted, timer, restart);
    QObject::connect(reply, &QNetworkReply::uploadProgress, timer, restart);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, timer, restart);
    QObject::connect(reply, &QNetworkReply::downloadProgress, timer, restart);
  }
}

void settle(QPromise<HttpAnswer>& promise, QNetworkReply* reply, const PostDeadline& deadline,
            bool timedOut) {
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (timedOut) {
    promise.setException(std::make_exception_ptr(AppError(timeoutText(deadline))));
  } else if (status.isValid() &&
             (reply->error() == QNetworkReply::NoError || isStatusError(reply->error()))) {
    promise.addResult(HttpAnswer{status.toInt(), reply->rawHeader("Content-Type"), reply->readAll(),
                                 reply->rawHeader(kExtensionsHeader)});
  } else {
    promise.setException(std::make_exception_ptr(AppError(reply->errorString())));
  }
  promise.finish();
}

}  // namespace

QFuture<HttpAnswer> httpPost(const QUrl& url, const QByteArray& body, const QSslConfiguration& ssl,
                             PostDeadline deadline) {
  auto promise = std::make_shared<QPromise<HttpAnswer>>();
  promise->start();
  QFuture<HttpAnswer> future = promise->future();

  auto* manager = new QNetworkAccessManager;
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader,
                    QByteArray(lumedra::protocol::kContentType.data(),
                               static_cast<qsizetype>(lumedra::protocol::kContentType.size())));
  request.setSslConfiguration(ssl);
  // HTTP/1.1 only. With HTTP/2 allowed, Qt 6.4 dials a name that resolves to
  // both ::1 and 127.0.0.1 (as "localhost" does on Debian and Windows) on one
  // channel of either family and, when that connection is later cut mid-answer,
  // mistakes it for the losing attempt of the pair and never finishes the reply.
  // One short request per connection has nothing to gain from HTTP/2 anyway.
  request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  QNetworkReply* reply = manager->post(request, body);

  auto timedOut = std::make_shared<bool>(false);
  watch(reply, deadline, timedOut);
  QObject::connect(reply, &QNetworkReply::finished, manager, [=] {
    settle(*promise, reply, deadline, *timedOut);
    manager->deleteLater();
  });
  return future;
}
