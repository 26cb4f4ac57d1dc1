#include "support/scripted_https_server.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <memory>

Q_DECLARE_METATYPE(ScriptedReply)
Q_DECLARE_METATYPE(ServerCertificate)

namespace {

using namespace std::chrono_literals;

constexpr int kTimeoutMs = 20000;
constexpr int kClientPatienceMs = 300;

QSslConfiguration clientTls() {
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.setCaCertificates(QSslConfiguration::systemCaCertificates() +
                        ScriptedHttpsServer::trustedCaCertificates());
  tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
  return tls;
}

// What a QNetworkAccessManager client saw of one exchange.
struct Outcome {
  bool finished = false;
  QNetworkReply::NetworkError error = QNetworkReply::NoError;
  int status = 0;
  bool hasContentType = false;
  QByteArray contentType;
  QByteArray body;
  QList<QSslError::SslError> sslErrors;
};

class PendingExchange {
 public:
  PendingExchange(QNetworkAccessManager& manager, const QUrl& url, const QByteArray& body,
                  const QByteArray& verb = "POST") {
    QNetworkRequest request(url);
    request.setSslConfiguration(clientTls());
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    request.setRawHeader("X-Trace", "trace-1");
    reply_.reset(manager.sendCustomRequest(request, verb, body));
    QObject::connect(reply_.get(), &QNetworkReply::sslErrors, reply_.get(),
                     [this](const QList<QSslError>& errors) {
                       for (const QSslError& error : errors) {
                         sslErrors_.append(error.error());
                       }
                     });
  }

  bool isFinished() const { return reply_->isFinished(); }
  void abortAfter(int milliseconds) {
    QTimer::singleShot(milliseconds, reply_.get(), &QNetworkReply::abort);
  }

  Outcome wait() {
    Outcome outcome;
    outcome.finished = QTest::qWaitFor([this] { return reply_->isFinished(); }, kTimeoutMs);
    outcome.error = reply_->error();
    outcome.status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    outcome.hasContentType = reply_->hasRawHeader("Content-Type");
    outcome.contentType = reply_->rawHeader("Content-Type");
    outcome.body = reply_->readAll();
    outcome.sslErrors = sslErrors_;
    return outcome;
  }

 private:
  std::unique_ptr<QNetworkReply> reply_;
  QList<QSslError::SslError> sslErrors_;
};

Outcome exchange(QNetworkAccessManager& manager, const QUrl& url,
                 const QByteArray& body = "{}") {
  return PendingExchange(manager, url, body).wait();
}

// A TLS client that sends bytes exactly as given, for what Qt's HTTP client never sends.
class RawTlsClient {
 public:
  explicit RawTlsClient(quint16 port) {
    socket_.setSslConfiguration(clientTls());
    QObject::connect(&socket_, &QSslSocket::readyRead, &socket_,
                     [this] { received_ += socket_.readAll(); });
    socket_.connectToHostEncrypted(QStringLiteral("localhost"), port);
  }

  bool waitEncrypted() {
    return QTest::qWaitFor([this] { return socket_.isEncrypted(); }, kTimeoutMs);
  }
  void send(const QByteArray& bytes) { socket_.write(bytes); }
  bool waitClosedByServer() {
    return QTest::qWaitFor(
        [this] { return socket_.state() == QAbstractSocket::UnconnectedState; }, kTimeoutMs);
  }
  bool waitForResponses(qsizetype count) {
    return QTest::qWaitFor([&] { return received_.count("HTTP/1.1 ") >= count; }, kTimeoutMs);
  }
  QByteArray received() const { return received_; }
  void disconnect() { socket_.disconnectFromHost(); }

 private:
  QSslSocket socket_;
  QByteArray received_;
};

ScriptedReply replyWith(int status, std::optional<QByteArray> contentType, QByteArray body) {
  ScriptedReply reply;
  reply.status = status;
  reply.contentType = std::move(contentType);
  reply.body = std::move(body);
  return reply;
}

}  // namespace

class ScriptedHttpsServerTest : public QObject {
  Q_OBJECT

 private slots:
  void answersAsScripted_data();
  void answersAsScripted();
  void recordsRequests_data();
  void recordsRequests();
  void numbersConnections_data();
  void numbersConnections();
};

void ScriptedHttpsServerTest::answersAsScripted_data() {
  QTest::addColumn<ScriptedReply>("reply");
  const QByteArray json = R"({"ok":true,"name":"Bogotá"})";
  QByteArray binary(256, '\0');
  for (int i = 0; i < binary.size(); ++i) {
    binary[i] = static_cast<char>(i);
  }
  QTest::newRow("json") << replyWith(200, "application/json; charset=utf-8", json);
  QTest::newRow("not found as text") << replyWith(404, "text/plain", "missing");
  QTest::newRow("error without content type") << replyWith(500, std::nullopt, "boom");
  QTest::newRow("empty body") << replyWith(200, "application/json", {});
  QTest::newRow("binary body") << replyWith(200, "application/octet-stream", binary);
  QTest::newRow("large body") << replyWith(200, "application/json", QByteArray(2 << 20, 'x'));
  ScriptedReply delayed = replyWith(200, "application/json", json);
  delayed.delay = 50ms;
  QTest::newRow("delayed") << delayed;
  ScriptedReply stalled = replyWith(200, "application/json", json);
  stalled.stallAfterHeaders = 50ms;
  QTest::newRow("stalled after the head") << stalled;
}

void ScriptedHttpsServerTest::answersAsScripted() {
  QFETCH(ScriptedReply, reply);
  ScriptedHttpsServer server;
  server.setReply(reply);
  QNetworkAccessManager manager;

  const Outcome outcome = exchange(manager, server.publicUrl());

  QVERIFY(outcome.finished);
  QCOMPARE(outcome.status, reply.status);
  QCOMPARE(outcome.hasContentType, reply.contentType.has_value());
  QCOMPARE(outcome.contentType, reply.contentType.value_or(QByteArray()));
  QCOMPARE(outcome.body, reply.body);
  QVERIFY(outcome.sslErrors.isEmpty());
}

void ScriptedHttpsServerTest::recordsRequests_data() {
  QTest::addColumn<int>("listener");
  QTest::addColumn<QByteArray>("verb");
  QTest::addColumn<QByteArray>("body");
  QTest::addColumn<QByteArray>("path");
  const QByteArray body = R"({"db_host":"localhost,1433","clave":"ñ"})";
  QTest::newRow("public POST") << kPublicListener << QByteArray("POST") << body
                               << QByteArray("/phpapi/consultaPuntosOperadores.php");
  QTest::newRow("local POST") << kLocalListener << QByteArray("POST") << body
                              << QByteArray("/consultaPuntosOperadores.php");
  QTest::newRow("public GET") << kPublicListener << QByteArray("GET") << QByteArray()
                              << QByteArray("/phpapi/consultaPuntosOperadores.php");
}

void ScriptedHttpsServerTest::recordsRequests() {
  QFETCH(int, listener);
  QFETCH(QByteArray, verb);
  QFETCH(QByteArray, body);
  QFETCH(QByteArray, path);
  ScriptedHttpsServer server;
  QNetworkAccessManager manager;

  const Outcome outcome = PendingExchange(manager, server.url(listener), body, verb).wait();

  QCOMPARE(outcome.error, QNetworkReply::NoError);
  const QList<ScriptedRequest> requests = server.requests();
  QCOMPARE(requests.size(), 1);
  const ScriptedRequest& request = requests.first();
  QCOMPARE(request.listener, listener);
  QCOMPARE(request.method, verb);
  QCOMPARE(request.path, path);
  QCOMPARE(request.body, body);
  QCOMPARE(request.header("x-TRACE"), QByteArray("trace-1"));
  QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
  QCOMPARE(request.header("Host"), "localhost:" + QByteArray::number(server.port(listener)));
  QVERIFY(!request.hasHeader("X-Absent"));
  QVERIFY(request.raw.startsWith(verb + ' ' + path + " HTTP/1.1\r\n"));
  QVERIFY(request.raw.endsWith("\r\n\r\n" + body));
  QVERIFY(std::any_of(request.headers.cbegin(), request.headers.cend(),
                      [](const auto& header) { return header.first == "X-Trace"; }));
}

void ScriptedHttpsServerTest::numbersConnections_data() {
  QTest::addColumn<bool>("oneManager");
  QTest::newRow("one keep-alive manager shares a connection") << true;
  QTest::newRow("two managers use two connections") << false;
}

void ScriptedHttpsServerTest::numbersConnections() {
  QFETCH(bool, oneManager);
  ScriptedHttpsServer server;
  QNetworkAccessManager first;
  QNetworkAccessManager second;

  QCOMPARE(exchange(first, server.publicUrl()).error, QNetworkReply::NoError);
  QCOMPARE(exchange(oneManager ? first : second, server.publicUrl()).error,
           QNetworkReply::NoError);

  const QList<ScriptedRequest> requests = server.requests();
  QCOMPARE(requests.size(), 2);
  QCOMPARE(requests[0].connectionId == requests[1].connectionId, oneManager);
}

QTEST_GUILESS_MAIN(ScriptedHttpsServerTest)
#include "scripted_https_server_test.moc"
