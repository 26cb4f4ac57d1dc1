/*
 * Tests the scripted HTTPS server from outside, over real connections. PendingExchange sends
 * requests through Qt's HTTP client and gathers what it saw in an Outcome; RawTlsClient sends
 * exact bytes where that client would not do. A typical test starts a server of its own, sets a
 * reply or script, makes an exchange, and compares the outcome with the script and with the
 * requests the server recorded. Waiting runs the test thread's event loop, which the clients need
 * to make progress, while the server works on its own thread.
 */
#include "support/localhost_resolution.h"
#include "support/process_exit.h"
#include "support/scripted_https_server.h"

#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

// Lets QtTest carry the type in the columns of a data table and hand it back through QFETCH.
Q_DECLARE_METATYPE(ScriptedReply)
Q_DECLARE_METATYPE(ServerCertificate)

// Clients that misbehave towards the server.
enum class BrokenClient { PlainTcpBytes, RejectsCertificate, LeavesMidRequest, LeavesBeforeHandshake };
Q_DECLARE_METATYPE(BrokenClient)

namespace {

using namespace std::chrono_literals;

// The first limit is for things that should happen and is long enough for a slow machine. The
// second is for things that should not: it passes in full whenever a test succeeds, so it is
// short.
constexpr int kTimeoutMs = 20000;
constexpr int kClientPatienceMs = 300;

QSslConfiguration makeClientTls() {
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  // The system's certificates are kept beside the test CA, because setCaCertificates() replaces
  // the whole list.
  tls.setCaCertificates(QSslConfiguration::systemCaCertificates() +
                        ScriptedHttpsServer::trustedCaCertificates());
  tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
  return tls;
}

// Trusts the platform's store and the test CA, as the dashboard does.
const QSslConfiguration& clientTls() {
  // Built at the first call and then shared, so the system's certificates are loaded once for all
  // clients.
  static const QSslConfiguration tls = makeClientTls();
  return tls;
}

// What a QNetworkAccessManager client saw of one exchange.
struct Outcome {
  // False when the wait timed out; the other fields then hold what had arrived by that time.
  bool finished = false;
  QNetworkReply::NetworkError error = QNetworkReply::NoError;
  int status = 0;
  bool hasContentType = false;
  QByteArray contentType;
  QByteArray body;
  QList<QSslError::SslError> sslErrors;
};

// A request under way. The constructor sends it, so a test can act on the server before it calls
// wait(). The object must stay where it was built, because the sslErrors handler holds its
// address, and the manager must outlive it, because the reply belongs to that manager.
class PendingExchange {
 public:
  PendingExchange(QNetworkAccessManager& manager, const QUrl& url, const QByteArray& body,
                  const QByteArray& verb = "POST") {
    QNetworkRequest request(url);
    request.setSslConfiguration(clientTls());
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    request.setRawHeader("X-Trace", "trace-1");
    // As the dashboard's client asks: HTTP/1.1 only (Qt 6.4 loses the reply of a
    // cut connection to a dual-stack name when HTTP/2 is allowed).
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // The verb is passed as text, so one constructor serves both POST and GET.
    reply_.reset(manager.sendCustomRequest(request, verb, body));
    // The errors are noted but not ignored, so a certificate that fails verification still ends
    // the exchange.
    QObject::connect(reply_.get(), &QNetworkReply::sslErrors, reply_.get(),
                     [this](const QList<QSslError>& errors) {
                       for (const QSslError& error : errors) {
                         sslErrors_.append(error.error());
                       }
                     });
  }

  bool isFinished() const { return reply_->isFinished(); }
  void abortAfter(int milliseconds) {
    // With the reply as its context, the timer is dropped if the reply is deleted first.
    QTimer::singleShot(milliseconds, reply_.get(), &QNetworkReply::abort);
  }

  // Runs the event loop until the reply finishes or kTimeoutMs passes, then copies the result, so
  // that the Outcome stays valid after the reply is gone.
  Outcome wait() {
    Outcome outcome;
    outcome.finished = QTest::qWaitFor([this] { return reply_->isFinished(); }, kTimeoutMs);
    outcome.error = reply_->error();
    outcome.status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    outcome.hasContentType = reply_->hasRawHeader("Content-Type");
    outcome.contentType = reply_->rawHeader("Content-Type");
    // A reply that was aborted may be closed already, and a closed device cannot be read.
    outcome.body = reply_->isOpen() ? reply_->readAll() : QByteArray();
    outcome.sslErrors = sslErrors_;
    return outcome;
  }

 private:
  std::unique_ptr<QNetworkReply> reply_;
  QList<QSslError::SslError> sslErrors_;
};

// The temporary lives until wait() has returned, so this is a complete exchange in one blocking
// call.
Outcome exchange(QNetworkAccessManager& manager, const QUrl& url,
                 const QByteArray& body = "{}") {
  return PendingExchange(manager, url, body).wait();
}

// A TLS client that sends bytes exactly as given, for what Qt's HTTP client never sends.
class RawTlsClient {
 public:
  // Connects by name, since the certificate is checked against the name that was asked for. The
  // connection is only begun here; call waitEncrypted() before relying on it.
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
  // Meant to follow a successful waitEncrypted(); it then returns once either side has ended the
  // connection.
  bool waitUntilClosed() {
    return QTest::qWaitFor(
        [this] { return socket_.state() == QAbstractSocket::UnconnectedState; }, kTimeoutMs);
  }
  // Counts status lines in everything received so far, so a body that contains "HTTP/1.1 " would
  // be counted too. The server's default reply has an empty body.
  bool waitForResponses(qsizetype count) {
    return QTest::qWaitFor([&] { return received_.count("HTTP/1.1 ") >= count; }, kTimeoutMs);
  }
  QByteArray received() const { return received_; }
  void disconnect() { socket_.disconnectFromHost(); }

 private:
  QSslSocket socket_;
  QByteArray received_;
};

// The length is taken from the whole body, so a test that chops bytes off the result gets a
// request the server must keep waiting for.
QByteArray postRequest(const QByteArray& body) {
  return "POST /phpapi/consultaPuntosOperadores.php HTTP/1.1\r\nHost: localhost\r\n"
         "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Passing std::nullopt as the content type leaves the header out of the reply.
ScriptedReply replyWith(int status, std::optional<QByteArray> contentType, QByteArray body) {
  ScriptedReply reply;
  reply.status = status;
  reply.contentType = std::move(contentType);
  reply.body = std::move(body);
  return reply;
}

}  // namespace

// QtTest runs the slots in the order of their declaration, and one with a matching _data slot once
// per row of its table. The tests share no server, so a failure in one leaves nothing behind for
// the next.
class ScriptedHttpsServerTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void listensOnEachLoopbackAddress_data();
  void listensOnEachLoopbackAddress();
  void answersAsScripted_data();
  void answersAsScripted();
  void recordsRequests_data();
  void recordsRequests();
  void numbersConnections_data();
  void numbersConnections();
  void failsAsScripted_data();
  void failsAsScripted();
  void slowReplyLeavesOtherClientsServed_data();
  void slowReplyLeavesOtherClientsServed();
  void verifiesCertificates_data();
  void verifiesCertificates();
  void refusesOnUnusedPort();
  void closedListenerRefusesUntilReopened_data();
  void closedListenerRefusesUntilReopened();
  void closingListenerCutsOpenConnections();
  void survivesBrokenClients_data();
  void survivesBrokenClients();
  void answersMalformedRequestsWithBadRequest_data();
  void answersMalformedRequestsWithBadRequest();
  void readsSplitAndPipelinedRequests();
};

void ScriptedHttpsServerTest::initTestCase() {
  // QtTest skips the remaining tests when this one fails, so a run that asked for both addresses
  // cannot pass with just one.
  QVERIFY2(localhostAsExpected(), "\"localhost\" should resolve to both ::1 and 127.0.0.1 here");
}

void ScriptedHttpsServerTest::listensOnEachLoopbackAddress_data() {
  QTest::addColumn<QHostAddress>("address");
  QTest::newRow("127.0.0.1") << QHostAddress(QHostAddress::LocalHost);
  QTest::newRow("::1") << QHostAddress(QHostAddress::LocalHostIPv6);
}

// Connects to the address itself rather than to "localhost", where the resolver's order would
// decide which address is tried. A plain TCP connection is enough to show that the port is open.
void ScriptedHttpsServerTest::listensOnEachLoopbackAddress() {
  QFETCH(QHostAddress, address);
  // IPv6 may be switched off, and then there is no ::1 to listen on.
  if (!QNetworkInterface::allAddresses().contains(address)) QSKIP("no such address on this machine");
  ScriptedHttpsServer server;
  for (const int listener : {kPublicListener, kLocalListener}) {
    QTcpSocket socket;
    socket.connectToHost(address, server.port(listener));
    QVERIFY2(socket.waitForConnected(kTimeoutMs), qPrintable(socket.errorString()));
  }
}

void ScriptedHttpsServerTest::answersAsScripted_data() {
  QTest::addColumn<ScriptedReply>("reply");
  const QByteArray json = R"({"ok":true,"name":"Bogotá"})";
  QByteArray binary(256, '\0');
  // Each byte value from 0 to 255 occurs once, NUL, CR and LF among them, so a body handled as
  // text or as lines would come out changed.
  for (int i = 0; i < binary.size(); ++i) {
    binary[i] = static_cast<char>(i);
  }
  QTest::newRow("json") << replyWith(200, "application/json; charset=utf-8", json);
  QTest::newRow("not found as text") << replyWith(404, "text/plain", "missing");
  QTest::newRow("error without content type") << replyWith(500, std::nullopt, "boom");
  QTest::newRow("empty body") << replyWith(200, "application/json", {});
  QTest::newRow("binary body") << replyWith(200, "application/octet-stream", binary);
  // 2 << 20 is 2,097,152 bytes, so the body arrives in many reads.
  QTest::newRow("large body") << replyWith(200, "application/json", QByteArray(2 << 20, 'x'));
  ScriptedReply delayed = replyWith(200, "application/json", json);
  // This pause comes before the head, the next one between head and body; in both cases the client
  // must still get the complete reply.
  delayed.delay = 50ms;
  QTest::newRow("delayed") << delayed;
  ScriptedReply stalled = replyWith(200, "application/json", json);
  stalled.stallAfterHeaders = 50ms;
  QTest::newRow("stalled after the head") << stalled;
}

// The scripted reply is itself the expected result, so a new row in the table needs no further
// columns.
void ScriptedHttpsServerTest::answersAsScripted() {
  QFETCH(ScriptedReply, reply);
  ScriptedHttpsServer server;
  server.setReply(reply);
  QNetworkAccessManager manager;

  const Outcome outcome = exchange(manager, server.publicUrl());

  QVERIFY(outcome.finished);
  QCOMPARE(outcome.status, reply.status);
  // Compared separately, because rawHeader() returns an empty value both for an absent header and
  // for an empty one.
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
  // The non-ASCII letter takes two bytes in UTF-8, so a length counted in characters would cut the
  // body short.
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
  // One exchange leaves one record, as nothing here makes Qt send the request again.
  QCOMPARE(requests.size(), 1);
  const ScriptedRequest& request = requests.first();
  QCOMPARE(request.listener, listener);
  QCOMPARE(request.method, verb);
  QCOMPARE(request.path, path);
  QCOMPARE(request.body, body);
  // Sent as "X-Trace": the lookup must ignore case.
  QCOMPARE(request.header("x-TRACE"), QByteArray("trace-1"));
  QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
  // The client adds the port because it is not the default one for https.
  QCOMPARE(request.header("Host"), "localhost:" + QByteArray::number(server.port(listener)));
  QVERIFY(!request.hasHeader("X-Absent"));
  QVERIFY(request.raw.startsWith(verb + ' ' + path + " HTTP/1.1\r\n"));
  // Holds for the GET row too: with an empty body the request ends with the blank line.
  QVERIFY(request.raw.endsWith("\r\n\r\n" + body));
  // The list of headers keeps the names as they were sent, unlike the lookup above, which ignores
  // their case.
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

  // The exchange is over before the next one starts, so its connection is idle by then and the
  // same manager can use it again.
  QCOMPARE(exchange(first, server.publicUrl()).error, QNetworkReply::NoError);
  QCOMPARE(exchange(oneManager ? first : second, server.publicUrl()).error,
           QNetworkReply::NoError);

  const QList<ScriptedRequest> requests = server.requests();
  QCOMPARE(requests.size(), 2);
  // Equal ids are expected in the row with one manager, different ones in the row with two.
  QCOMPARE(requests[0].connectionId == requests[1].connectionId, oneManager);
}

void ScriptedHttpsServerTest::failsAsScripted_data() {
  QTest::addColumn<ScriptedReply>("reply");
  // True where the server would leave the client waiting, so the test has to abort; in the other
  // rows the server ends the connection itself.
  QTest::addColumn<bool>("clientAborts");
  const QByteArray body(1000, 'j');
  ScriptedReply silent;
  silent.neverAnswer = true;
  QTest::newRow("never answers") << silent << true;
  ScriptedReply late = replyWith(200, "application/json", body);
  // Longer than kTimeoutMs, so the reply cannot arrive while the test is waiting.
  late.delay = 60s;
  QTest::newRow("answers after the client gave up") << late << true;
  ScriptedReply truncated = replyWith(200, "application/json", body);
  // The head announces 1000 bytes, 10 follow, and the connection closes.
  truncated.truncateAfter = 10;
  QTest::newRow("truncated body") << truncated << false;
  ScriptedReply headOnly = truncated;
  // Zero is a value like the others here: the head still announces 1000 bytes and none follow.
  // Leaving the field unset would send the whole body.
  headOnly.truncateAfter = 0;
  QTest::newRow("head only") << headOnly << false;
  ScriptedReply stalledThenCut = truncated;
  // Together with the truncation, the head and the 10 bytes go out at once and the connection
  // closes 50 ms later.
  stalledThenCut.stallAfterHeaders = 50ms;
  QTest::newRow("stalled, then cut") << stalledThenCut << false;
  ScriptedReply garbage;
  garbage.rawResponse = QByteArray("this is not HTTP at all\r\n\r\n");
  QTest::newRow("garbage instead of a response") << garbage << false;
  ScriptedReply nothing;
  // The field is set but holds no bytes, so the server writes nothing and closes.
  nothing.rawResponse = QByteArray();
  QTest::newRow("connection closed without a response") << nothing << false;
}

void ScriptedHttpsServerTest::failsAsScripted() {
  QFETCH(ScriptedReply, reply);
  QFETCH(bool, clientAborts);
  ScriptedHttpsServer server;
  server.setReply(reply);
  QNetworkAccessManager manager;

  PendingExchange pending(manager, server.publicUrl(), "{}");
  if (clientAborts) {
    // Starts counting before wait() runs the event loop, so the 300 ms include the connection and
    // the handshake.
    pending.abortAfter(kClientPatienceMs);
  }
  const Outcome outcome = pending.wait();

  QVERIFY(outcome.finished);
  // Qt resends a request whose connection closed without a complete answer.
  QVERIFY(!server.requests().isEmpty());
  if (clientAborts) {
    QCOMPARE(outcome.error, QNetworkReply::OperationCanceledError);
  } else {
    // A cut may show as an error or as a body that is too short. In the rows with a raw response
    // reply.body is empty, no body can be shorter than that, and so an error is required.
    QVERIFY2(outcome.error != QNetworkReply::NoError || outcome.body.size() < reply.body.size(),
             qPrintable(QStringLiteral("error %1, %2 body bytes")
                            .arg(outcome.error)
                            .arg(outcome.body.size())));
  }
}

void ScriptedHttpsServerTest::slowReplyLeavesOtherClientsServed_data() {
  QTest::addColumn<ScriptedReply>("slowReply");
  ScriptedReply silent;
  silent.neverAnswer = true;
  QTest::newRow("silent") << silent;
  ScriptedReply delayed;
  delayed.delay = 60s;
  QTest::newRow("delayed") << delayed;
  ScriptedReply stalled = replyWith(200, "application/json", "{}");
  stalled.stallAfterHeaders = 60s;
  QTest::newRow("stalled") << stalled;
}

// Two managers give two connections. On a shared one the second request would have to wait for the
// first reply, since the server answers a connection's requests in order.
void ScriptedHttpsServerTest::slowReplyLeavesOtherClientsServed() {
  QFETCH(ScriptedReply, slowReply);
  ScriptedHttpsServer server;
  server.setScript([slowReply](const ScriptedRequest& request) {
    return request.body == "slow" ? slowReply : replyWith(200, "application/json", "fast");
  });
  QNetworkAccessManager slowClient;
  QNetworkAccessManager fastClient;

  PendingExchange slow(slowClient, server.publicUrl(), "slow");
  // Makes sure that the server holds the slow request before the fast one is sent; otherwise the
  // fast one might simply have come first.
  QVERIFY(server.waitForRequests(1));
  const Outcome fast = exchange(fastClient, server.publicUrl(), "fast");

  QCOMPARE(fast.error, QNetworkReply::NoError);
  QCOMPARE(fast.body, QByteArray("fast"));
  // Shows that the fast reply came while the slow one was still outstanding, not after it.
  QVERIFY(!slow.isFinished());
}

void ScriptedHttpsServerTest::verifiesCertificates_data() {
  using Errors = QList<QSslError::SslError>;
  QTest::addColumn<int>("listener");
  QTest::addColumn<ServerCertificate>("certificate");
  // Any one of them; none for a valid certificate.
  QTest::addColumn<Errors>("expectedErrors");
  QTest::newRow("valid") << kPublicListener << ServerCertificate::Valid << Errors{};
  QTest::newRow("expired") << kPublicListener << ServerCertificate::Expired
                           << Errors{QSslError::CertificateExpired};
  QTest::newRow("wrong host") << kLocalListener << ServerCertificate::WrongHost
                              << Errors{QSslError::HostNameMismatch};
  // OpenSSL and Schannel name an unknown issuer each in their own way.
  QTest::newRow("untrusted") << kLocalListener << ServerCertificate::Untrusted
                             << Errors{QSslError::UnableToGetLocalIssuerCertificate,
                                       QSslError::UnableToGetIssuerCertificate};
}

void ScriptedHttpsServerTest::verifiesCertificates() {
  QFETCH(int, listener);
  QFETCH(ServerCertificate, certificate);
  QFETCH(QList<QSslError::SslError>, expectedErrors);
  // The listeners are numbered 0 and 1, so this gives the other one: 1 - 0 is 1 and 1 - 1 is 0.
  const int otherListener = 1 - listener;
  // The certificate under test goes to one listener and a valid one to the other, which is used at
  // the end.
  ScriptedHttpsServer server(listener == kPublicListener ? certificate : ServerCertificate::Valid,
                             listener == kLocalListener ? certificate : ServerCertificate::Valid);
  QNetworkAccessManager manager;

  const Outcome outcome = exchange(manager, server.url(listener));

  QVERIFY(outcome.finished);
  if (expectedErrors.isEmpty()) {
    QCOMPARE(outcome.error, QNetworkReply::NoError);
    QVERIFY(outcome.sslErrors.isEmpty());
  } else {
    QCOMPARE(outcome.error, QNetworkReply::SslHandshakeFailedError);
    QStringList seen;
    // Turned into text so that a failure names the errors that did occur.
    for (const QSslError::SslError error : outcome.sslErrors) seen << QSslError(error).errorString();
    const bool expectedSeen = std::any_of(
        expectedErrors.cbegin(), expectedErrors.cend(),
        [&](QSslError::SslError expected) { return outcome.sslErrors.contains(expected); });
    QVERIFY2(expectedSeen,
             qPrintable(QStringLiteral("errors seen: ") + seen.join(QStringLiteral("; "))));
    // The client gave up during the handshake, so no HTTP request may have reached the server.
    QVERIFY(server.requests().isEmpty());
  }
  // The other listener keeps serving after a refused handshake.
  QCOMPARE(exchange(manager, server.url(otherListener)).error, QNetworkReply::NoError);
}

void ScriptedHttpsServerTest::refusesOnUnusedPort() {
  // This temporary server is gone at the end of the statement; its URL is kept for the scheme,
  // host and path, and the port is replaced next.
  QUrl url = ScriptedHttpsServer().publicUrl();
  url.setPort(ScriptedHttpsServer::unusedPort());
  QNetworkAccessManager manager;

  QCOMPARE(exchange(manager, url).error, QNetworkReply::ConnectionRefusedError);
}

void ScriptedHttpsServerTest::closedListenerRefusesUntilReopened_data() {
  QTest::addColumn<int>("listener");
  QTest::newRow("public") << kPublicListener;
  QTest::newRow("local") << kLocalListener;
}

void ScriptedHttpsServerTest::closedListenerRefusesUntilReopened() {
  QFETCH(int, listener);
  ScriptedHttpsServer server;
  const quint16 port = server.port(listener);

  server.closeListener(listener);
  QNetworkAccessManager whileClosed;
  QCOMPARE(exchange(whileClosed, server.url(listener)).error,
           QNetworkReply::ConnectionRefusedError);
  // Closing one listener must leave the other serving.
  QCOMPARE(exchange(whileClosed, server.url(1 - listener)).error, QNetworkReply::NoError);

  server.reopenListener(listener);
  // A new manager, so that nothing the first one kept from its refused attempts can affect the
  // result.
  QNetworkAccessManager afterReopening;
  QCOMPARE(exchange(afterReopening, server.url(listener)).error, QNetworkReply::NoError);
  // The URL used above is built from this port, so the successful exchange shows that the listener
  // really is back on it.
  QCOMPARE(server.port(listener), port);
}

// The silent reply keeps the connection open with a request unanswered, which is the state the
// closing has to cut.
void ScriptedHttpsServerTest::closingListenerCutsOpenConnections() {
  ScriptedHttpsServer server;
  ScriptedReply silent;
  silent.neverAnswer = true;
  server.setReply(silent);
  QNetworkAccessManager manager;
  PendingExchange pending(manager, server.publicUrl(), "{}");
  // Without this wait the listener might close before the client had connected, and the test would
  // see a plain refusal.
  QVERIFY(server.waitForRequests(1));

  server.closeListener(kPublicListener);
  const Outcome outcome = pending.wait();

  QVERIFY(outcome.finished);
  // Qt resends the request on a new connection, which the closed listener refuses.
  QVERIFY2(outcome.error == QNetworkReply::RemoteHostClosedError ||
               outcome.error == QNetworkReply::ConnectionRefusedError,
           qPrintable(QString::number(outcome.error)));
}

void ScriptedHttpsServerTest::survivesBrokenClients_data() {
  QTest::addColumn<BrokenClient>("client");
  QTest::newRow("plain TCP bytes") << BrokenClient::PlainTcpBytes;
  QTest::newRow("rejects the certificate") << BrokenClient::RejectsCertificate;
  QTest::newRow("leaves mid-request") << BrokenClient::LeavesMidRequest;
  QTest::newRow("leaves before the handshake") << BrokenClient::LeavesBeforeHandshake;
}

// Each case leaves the server with a client that failed in its own way; the ordinary exchange
// after the switch then shows that it still serves.
void ScriptedHttpsServerTest::survivesBrokenClients() {
  QFETCH(BrokenClient, client);
  ScriptedHttpsServer server;
  switch (client) {
    case BrokenClient::PlainTcpBytes: {
      QTcpSocket socket;
      socket.connectToHost(QStringLiteral("127.0.0.1"), server.publicPort());
      // The socket is still connecting; it keeps the bytes and sends them once connected.
      socket.write(postRequest("{}"));
      // An HTTP request is no TLS handshake, so the server reports an error on its socket and
      // drops the connection.
      QVERIFY(QTest::qWaitFor(
          [&] { return socket.state() == QAbstractSocket::UnconnectedState; }, kTimeoutMs));
      break;
    }
    case BrokenClient::RejectsCertificate: {
      QSslSocket socket;  // trusts only the system store
      socket.connectToHostEncrypted(QStringLiteral("localhost"), server.publicPort());
      QVERIFY(QTest::qWaitFor(
          [&] { return socket.error() == QAbstractSocket::SslHandshakeFailedError; }, kTimeoutMs));
      break;
    }
    case BrokenClient::LeavesMidRequest: {
      RawTlsClient raw(server.publicPort());
      QVERIFY(raw.waitEncrypted());
      // The body is 13 bytes long and 8 of them are sent, so the server finds the request
      // incomplete and does not record it.
      raw.send(postRequest("{\"half\":true}").chopped(5));
      raw.disconnect();
      QVERIFY(raw.waitUntilClosed());
      break;
    }
    case BrokenClient::LeavesBeforeHandshake: {
      QTcpSocket socket;
      socket.connectToHost(QStringLiteral("127.0.0.1"), server.publicPort());
      QVERIFY(socket.waitForConnected(kTimeoutMs));
      socket.abort();
      break;
    }
  }
  QNetworkAccessManager manager;

  QCOMPARE(exchange(manager, server.publicUrl()).error, QNetworkReply::NoError);
  // Counts the exchange above alone: none of the broken clients may have been recorded as a
  // request.
  QCOMPARE(server.requests().size(), 1);
}

// The rows cover the parser's checks: request line, version, header syntax, line ends, body length
// and head size. "Transfer-Encoding" is refused whatever its value, since bodies are framed by
// length alone.
void ScriptedHttpsServerTest::answersMalformedRequestsWithBadRequest_data() {
  QTest::addColumn<QByteArray>("request");
  QTest::newRow("not HTTP") << QByteArray("hello there\r\n\r\n");
  QTest::newRow("unknown version") << QByteArray("GET / HTTP/2.0\r\n\r\n");
  QTest::newRow("header without colon") << QByteArray("GET / HTTP/1.1\r\nHost localhost\r\n\r\n");
  QTest::newRow("bare line feed") << QByteArray("GET / HTTP/1.1\nHost: localhost\r\n\r\n");
  QTest::newRow("negative length")
      << QByteArray("POST / HTTP/1.1\r\nContent-Length: -4\r\n\r\nabcd");
  QTest::newRow("conflicting lengths")
      << QByteArray("POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab");
  QTest::newRow("chunked body")
      << QByteArray("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n");
  // 71,680 bytes without a blank line, over the parser's limit of 65,536 for a head that has not
  // ended.
  QTest::newRow("endless head") << QByteArray(70 * 1024, 'a');
}

void ScriptedHttpsServerTest::answersMalformedRequestsWithBadRequest() {
  QFETCH(QByteArray, request);
  ScriptedHttpsServer server;
  RawTlsClient raw(server.publicPort());
  QVERIFY(raw.waitEncrypted());

  raw.send(request);

  // Waiting for the end checks that the server closes after the 400 and makes sure the whole
  // answer has arrived.
  QVERIFY(raw.waitUntilClosed());
  QVERIFY2(raw.received().startsWith("HTTP/1.1 400 Bad Request\r\n"), raw.received().constData());
  QVERIFY(server.requests().isEmpty());
}

void ScriptedHttpsServerTest::readsSplitAndPipelinedRequests() {
  ScriptedHttpsServer server;
  RawTlsClient raw(server.publicPort());
  QVERIFY(raw.waitEncrypted());
  const QByteArray first = postRequest(R"({"part":"one","of":"two pieces"})");
  const QByteArray second = postRequest(R"({"pipelined":true})");

  // Holds back the last 8 bytes, all of them body, so the head is complete and the request is not.
  raw.send(first.left(first.size() - 8));
  // Here the timeout is the expected result: for 300 ms nothing may be recorded.
  QVERIFY(!server.waitForRequests(1, kClientPatienceMs));
  // The rest of the first request and all of the second go out together, so the server must cut
  // between them and answer both.
  raw.send(first.right(8) + second);

  QVERIFY(server.waitForRequests(2));
  QVERIFY(raw.waitForResponses(2));
  const QList<ScriptedRequest> requests = server.requests();
  // Equality of the raw bytes shows that the cut fell exactly between the two requests.
  QCOMPARE(requests[0].raw, first);
  QCOMPARE(requests[1].raw, second);
  QCOMPARE(requests[0].body, QByteArray(R"({"part":"one","of":"two pieces"})"));
  QCOMPARE(requests[0].connectionId, requests[1].connectionId);
}

// The .moc file is included after it because the Q_OBJECT class is defined in a source file, where
// its generated code needs the full definition.
LUMEDRA_TEST_GUILESS_MAIN(ScriptedHttpsServerTest)
#include "scripted_https_server_test.moc"
