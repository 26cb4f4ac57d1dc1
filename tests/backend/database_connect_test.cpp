/*
 * Drives DatabaseProvider against a scripted HTTPS server with a public and a local listener, and
 * checks routes, request bytes, decoding and failures. An operation first sends a probe, whose
 * answer decides which listener gets the action that follows. Tests therefore script both replies
 * with probeThen, start an operation, wait with settle() and then read the result, failureOf() or
 * the requests the server recorded. The provider's settings are static and name the current
 * server, so a server is installed through useServer(); init() does this afresh for each test and
 * data row.
 */
#include "backend/app_error.h"
#include "backend/database_connect.h"
#include "database_connect_test.h"
#include "service_fixture.h"
#include "support/localhost_resolution.h"
#include "support/process_exit.h"
#include "support/stdout_capture.h"

#include <QTest>

#include <nlohmann/json.hpp>

// The macro specializes a Qt template, so it has to stand outside any namespace and ahead of the
// first use of these types as data columns.
Q_DECLARE_METATYPE(ScriptedReply)
Q_DECLARE_METATYPE(std::optional<qsizetype>)

namespace {

// The content type is optional so that a case can also ask for a reply without one; leaving the
// argument out names UTF-8.
ScriptedReply reply(int status, QByteArray body = {},
                    std::optional<QByteArray> contentType = "application/json; charset=utf-8") {
  ScriptedReply answer;
  answer.status = status;
  answer.body = std::move(body);
  answer.contentType = std::move(contentType);
  return answer;
}

const QByteArray kBranches = R"({"sucursales":[{"sucursal":"12","nombre_sucursal":"Centro"}]})";

}  // namespace

// Replaces the server and points the provider at the new one in one step; settings left over from
// the old server would name listeners that are gone.
void DatabaseConnectTest::useServer(std::unique_ptr<ScriptedHttpsServer> server) {
  server_ = std::move(server);
  DatabaseProvider::setSettings(settingsFor(*server_));
}

// The listener the action (the last request) went to.
int DatabaseConnectTest::actionListener() const { return server_->requests().constLast().listener; }

void DatabaseConnectTest::initTestCase() {
  // A failure here makes QTest skip the tests altogether, instead of letting them fail one by one
  // for a reason outside the code under test.
  QVERIFY2(localhostAsExpected(), "\"localhost\" should resolve to both ::1 and 127.0.0.1 here");
}

void DatabaseConnectTest::init() { useServer(std::make_unique<ScriptedHttpsServer>()); }
void DatabaseConnectTest::cleanup() { server_.reset(); }

// Only a 200 with a truly empty body selects the public listener; a single blank, a 204 or an
// error status already means the local one. The last column shows what the probe prints: a 200
// echoes its body plus a line break, so an empty body leaves "\n", while other outcomes print
// nothing.
void DatabaseConnectTest::probeChoosesTheRoute_data() {
  QTest::addColumn<ScriptedReply>("probe");
  QTest::addColumn<int>("listener");
  QTest::addColumn<QByteArray>("printedBeforeAction");

  QTest::newRow("200 empty") << reply(200) << kPublicListener << QByteArray("\n");
  QTest::newRow("200 blank") << reply(200, " ") << kLocalListener << QByteArray(" \n");
  QTest::newRow("200 line break") << reply(200, "\n") << kLocalListener << QByteArray("\n\n");
  QTest::newRow("200 text") << reply(200, "ok") << kLocalListener << QByteArray("ok\n");
  QTest::newRow("204 empty") << reply(204) << kLocalListener << QByteArray();
  QTest::newRow("404") << reply(404, "nope") << kLocalListener << QByteArray();
  QTest::newRow("500") << reply(500) << kLocalListener << QByteArray();
  ScriptedReply silent;
  silent.neverAnswer = true;
  QTest::newRow("silent past the probe time-out") << silent << kLocalListener << QByteArray();
  ScriptedReply garbage;
  // The length is given because the leading NUL would otherwise end the string at once: two
  // control bytes and seven letters make 9.
  garbage.rawResponse = QByteArray("\x00\x01garbage", 9);
  QTest::newRow("not HTTP") << garbage << kLocalListener << QByteArray();
}

void DatabaseConnectTest::probeChoosesTheRoute() {
  QFETCH(ScriptedReply, probe);
  QFETCH(int, listener);
  QFETCH(QByteArray, printedBeforeAction);
  server_->setScript(probeThen(probe, reply(200, kBranches)));

  // Capturing starts before the operation, since the probe's output is part of what is compared.
  StdoutCapture output;
  const auto future = DatabaseProvider::getSucursales();
  QVERIFY(settle(future));
  QCOMPARE(failureOf(future), QString());
  QCOMPARE(actionListener(), listener);
  // For the "200 text" row this is "ok\n", then the branches and a final line break: both bodies
  // are echoed, in the order they arrived.
  QCOMPARE(output.text(), printedBeforeAction + kBranches + "\n");
}

// The certificate kind travels as an int column and is cast back in the test. Only the first row
// closes the listener; in the others the public host does accept connections, but with a
// certificate the client must refuse.
void DatabaseConnectTest::unreachablePublicHostFallsBackQuietly_data() {
  QTest::addColumn<int>("publicCertificate");
  QTest::addColumn<bool>("closePublic");
  QTest::newRow("connection refused") << int(ServerCertificate::Valid) << true;
  QTest::newRow("untrusted certificate") << int(ServerCertificate::Untrusted) << false;
  QTest::newRow("expired certificate") << int(ServerCertificate::Expired) << false;
  QTest::newRow("certificate for another host") << int(ServerCertificate::WrongHost) << false;
}

void DatabaseConnectTest::unreachablePublicHostFallsBackQuietly() {
  QFETCH(int, publicCertificate);
  QFETCH(bool, closePublic);
  // Takes the place of the server from init(), so it must come before the listener is closed and
  // the reply set, which act on the current server.
  useServer(std::make_unique<ScriptedHttpsServer>(static_cast<ServerCertificate>(publicCertificate)));
  if (closePublic) server_->closeListener(kPublicListener);
  server_->setReply(reply(200, kBranches));

  const auto route = DatabaseProvider::revisaRuta();
  QVERIFY(settle(route));
  // The future has to succeed with the local address: trouble with the public host is no failure
  // of the operation.
  QCOMPARE(route.result(), server_->localUrl().toString());
}

// 201 is listed because even another success status counts as a failure; only 200 is accepted for
// an action.
void DatabaseConnectTest::actionStatusOtherThan200FailsWithConnectionError_data() {
  QTest::addColumn<int>("status");
  QTest::newRow("201") << 201;
  QTest::newRow("400") << 400;
  QTest::newRow("404") << 404;
  QTest::newRow("500") << 500;
}

void DatabaseConnectTest::actionStatusOtherThan200FailsWithConnectionError() {
  QFETCH(int, status);
  // The empty 200 lets the probe succeed, so the failure can only come from the action. Its error
  // member must not replace the fixed message.
  server_->setScript(probeThen(reply(200), reply(status, R"({"error":"x"})")));
  StdoutCapture output;
  const auto future = DatabaseProvider::getMetas(12);
  QVERIFY(settle(future));
  QCOMPARE(failureOf(future), QStringLiteral("Error de conexión"));
  QCOMPARE(output.text(), QByteArray("\n"));  // only the probe's empty body
}

// Bodies are compared byte for byte, so key order, spacing and number or text form all count. The
// last goal, 9007199254740993, is 2^53 + 1, which a double cannot hold: a detour through floating
// point would send ...992 and fail the row.
void DatabaseConnectTest::requestsAreExactBytes_data() {
  QTest::addColumn<int>("operation");
  QTest::addColumn<QByteArray>("body");
  QTest::newRow("probe") << 0 << QByteArray(R"({"db_host":"db.test,1433","action":""})");
  QTest::newRow("branches") << 1
                            << QByteArray(R"({"db_host":"db.test,1433","action":"comboSucursales"})");
  QTest::newRow("points, branch as text, raw UTF-8")
      << 2 << QByteArray("{\"db_host\":\"db.test,1433\",\"action\":\"consultaPuntos\","
                         "\"sucursal\":\"12\",\"tipo\":\"Foráneo\"}");  // á as its two UTF-8 bytes
  QTest::newRow("goals, branch as number")
      << 3 << QByteArray(R"({"db_host":"db.test,1433","action":"consultaMetas","sucursal":12})");
  QTest::newRow("save")
      << 4
      << QByteArray(R"({"db_host":"db.test,1433","action":"guardaMetas","sucursal":12,"base":0,"optima":-5,"ideal":9007199254740993})");
}

void DatabaseConnectTest::requestsAreExactBytes() {
  QFETCH(int, operation);
  QFETCH(QByteArray, body);
  // The "{}" answer need not suit each operation, because only the request is checked here and the
  // outcome of the future is left aside.
  server_->setScript(probeThen(reply(200), reply(200, "{}")));
  switch (operation) {
    case 0: QVERIFY(settle(DatabaseProvider::conecctionIntent())); break;
    case 1: QVERIFY(settle(DatabaseProvider::getSucursales())); break;
    case 2: QVERIFY(settle(DatabaseProvider::getPuntosOperadores(QStringLiteral("12"), QStringLiteral("Foráneo")))); break;
    case 3: QVERIFY(settle(DatabaseProvider::getMetas(12))); break;
    case 4: QVERIFY(settle(DatabaseProvider::guardaMetas(12, 0, -5, 9007199254740993LL))); break;
  }
  // The last request is the action; for operation 0 it is the probe itself, whose body carries an
  // empty action.
  const ScriptedRequest request = server_->requests().constLast();
  QCOMPARE(request.body, body);
  QCOMPARE(request.method, QByteArray("POST"));
  QCOMPARE(request.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
  // The length counts bytes, not characters: the á in "Foráneo" adds two.
  QCOMPARE(request.header("Content-Length"), QByteArray::number(body.size()));
  QVERIFY(!request.hasHeader("Cookie"));
  QVERIFY(!request.hasHeader("Authorization"));
  // The two listeners serve the same script under different paths, so the expected path follows
  // from where the request arrived.
  const QByteArray path = request.listener == kPublicListener ? "/phpapi/consultaPuntosOperadores.php"
                                                              : "/consultaPuntosOperadores.php";
  QCOMPARE(request.path, path);
}

void DatabaseConnectTest::everyRequestHasAConnectionOfItsOwn() {
  server_->setScript(probeThen(reply(200), reply(200, kBranches)));
  QVERIFY(settle(DatabaseProvider::getSucursales()));
  QVERIFY(settle(DatabaseProvider::getSucursales()));
  const auto requests = server_->requests();
  // Two calls, each with a probe and an action, make four requests.
  QCOMPARE(requests.size(), 4);
  QSet<quint64> connections;
  for (const auto& request : requests) connections.insert(request.connectionId);
  // The set drops repeated ids, so a connection used twice would leave fewer than four.
  QCOMPARE(connections.size(), 4);
}

// A zero count, as number or text, gives an empty list without a look at operadores, so even a
// malformed one passes. Other integers, -1 and hex text included, only say that there are rows;
// the number of rows comes from the array. A count that is missing, null or written with a decimal
// point fails, even 2.0.
void DatabaseConnectTest::pointsFollowResultados_data() {
  QTest::addColumn<QByteArray>("answer");
  QTest::addColumn<int>("count");  // -1: the operation fails
  // A fragment without its outer braces, so that each row can put its own resultados in front or
  // leave it out.
  const QByteArray three =
      R"("operadores":[{"nombre_operador":"A","puntos_reales":1,"puntos_faltantes":2},{"nombre_operador":"B","puntos_reales":"3.5","puntos_faltantes":" 7 "},{"nombre_operador":null,"puntos_reales":"NaN","puntos_faltantes":0}])";
  QTest::newRow("0, operadores missing") << QByteArray(R"({"resultados":0})") << 0;
  QTest::newRow("text 0, operadores malformed") << QByteArray(R"({"resultados":"0","operadores":5})") << 0;
  QTest::newRow("text 0 with blanks") << QByteArray(R"({"resultados":" 0 "})") << 0;
  QTest::newRow("-1 with three") << "{\"resultados\":-1," + three + "}" << 3;
  QTest::newRow("7 with three") << "{\"resultados\":7," + three + "}" << 3;
  QTest::newRow("hex count") << "{\"resultados\":\"0x1F\"," + three + "}" << 3;
  QTest::newRow("resultados missing") << "{" + three + "}" << -1;
  QTest::newRow("resultados null") << "{\"resultados\":null," + three + "}" << -1;
  QTest::newRow("resultados 2.5") << "{\"resultados\":2.5," + three + "}" << -1;
  QTest::newRow("resultados 2.0") << "{\"resultados\":2.0," + three + "}" << -1;
  QTest::newRow("operadores missing") << QByteArray(R"({"resultados":1})") << -1;
  QTest::newRow("element not an object") << QByteArray(R"({"resultados":1,"operadores":[1]})") << -1;
  QTest::newRow("points with decimal comma")
      << QByteArray(R"({"resultados":1,"operadores":[{"puntos_reales":"12,5","puntos_faltantes":0}]})") << -1;
  QTest::newRow("top level array") << QByteArray("[]") << -1;
  QTest::newRow("empty body") << QByteArray() << -1;
  QTest::newRow("not JSON") << QByteArray("{\"resultados\":") << -1;
}

void DatabaseConnectTest::pointsFollowResultados() {
  QFETCH(QByteArray, answer);
  QFETCH(int, count);
  server_->setScript(probeThen(reply(200), reply(200, answer)));
  const auto future = DatabaseProvider::getPuntosOperadores(QStringLiteral("12"), QStringLiteral("Todos"));
  QVERIFY(settle(future));
  if (count < 0) {
    // Only the presence of a message is checked; its wording may differ between these causes.
    QVERIFY(!failureOf(future).isEmpty());
    return;
  }
  QCOMPARE(failureOf(future), QString());
  const auto list = future.result();
  QCOMPARE(list.size(), count);
  // Numbers may come as text, with blanks around them as in " 7 ", and a null name stays an empty
  // optional. The NaN needs isnan, as it never compares equal, not even to itself.
  if (count == 3) {
    QCOMPARE(list[1].puntos_reales, 3.5);
    QCOMPARE(list[1].puntos_faltantes, 7.0);
    QVERIFY(!list[2].nombre_operador.has_value());
    QVERIFY(std::isnan(list[2].puntos_reales));
  }
}

// The two equal entries must both survive, and the entry without a code must be kept with an empty
// optional rather than dropped.
void DatabaseConnectTest::branchesKeepOrderDuplicatesAndMissingCodes() {
  server_->setScript(probeThen(
      reply(200), reply(200, R"({"sucursales":[{"sucursal":"7","nombre_sucursal":"B"},{"sucursal":"7","nombre_sucursal":"B"},{"nombre_sucursal":"C"}]})")));
  const auto future = DatabaseProvider::getSucursales();
  QVERIFY(settle(future));
  const auto list = future.result();
  QCOMPARE(list.size(), 3);
  QCOMPARE(list[0].sucursal, QStringLiteral("7"));
  QCOMPARE(list[1].sucursal, QStringLiteral("7"));
  QVERIFY(!list[2].sucursal.has_value());
}

// Fractions are cut toward zero, not rounded or floored: 1500.9 gives 1500 and "-3.7" gives -3,
// where flooring would give -4. Text with an exponent is read too, so "1e3" gives 1000.
void DatabaseConnectTest::goalsAreTruncated() {
  server_->setScript(probeThen(
      reply(200), reply(200, R"({"metas":{"meta_base":1500.9,"meta_optima":"-3.7","meta_ideal":"1e3"}})")));
  const auto future = DatabaseProvider::getMetas(12);
  QVERIFY(settle(future));
  const metas goals = future.result();
  QCOMPARE(goals.meta_base, 1500);
  QCOMPARE(goals.meta_optima, -3);
  QCOMPARE(goals.meta_ideal, 1000);
}

// A save does not need JSON back: an empty body or plain "OK" counts as done. Only a non-empty
// error member turns a 200 into a failure, and its text becomes the message.
void DatabaseConnectTest::saveAcceptsAnyDecodableBodyButAReportedError_data() {
  QTest::addColumn<QByteArray>("answer");
  QTest::addColumn<QString>("failure");
  QTest::newRow("acknowledged") << QByteArray(R"({"guardado":true})") << QString();
  QTest::newRow("empty body") << QByteArray() << QString();
  QTest::newRow("plain text") << QByteArray("OK") << QString();
  QTest::newRow("empty error member") << QByteArray(R"({"error":""})") << QString();
  QTest::newRow("error reported with 200")
      << QByteArray(R"({"error":"Sucursal desconocida"})") << QStringLiteral("Sucursal desconocida");
}

void DatabaseConnectTest::saveAcceptsAnyDecodableBodyButAReportedError() {
  QFETCH(QByteArray, answer);
  QFETCH(QString, failure);
  server_->setScript(probeThen(reply(200), reply(200, answer)));
  const auto future = DatabaseProvider::guardaMetas(12, 100, 200, 300);
  QVERIFY(settle(future));
  QCOMPARE(failureOf(future), failure);
  // Read only on success, since result() throws the stored exception of a failed future.
  if (failure.isEmpty()) QCOMPARE(future.result(), true);
}

void DatabaseConnectTest::namesDecodeByCharset_data() {
  QTest::addColumn<std::optional<QByteArray>>("contentType");
  QTest::addColumn<QByteArray>("name");
  QTest::addColumn<QString>("expected");
  const QByteArray utf8Name("Le\xC3\xB3n");
  QTest::newRow("utf-8 named") << std::optional<QByteArray>("application/json; charset=utf-8") << utf8Name
                               << QStringLiteral("León");
  QTest::newRow("no charset, UTF-8 bytes") << std::optional<QByteArray>("application/json") << utf8Name
                                           << QStringLiteral("León");
  QTest::newRow("no content type") << std::optional<QByteArray>() << utf8Name << QStringLiteral("León");
  // The named charset wins over what the bytes look like: C3 B3 is read as two Latin-1 characters,
  // although it would be valid UTF-8.
  QTest::newRow("latin1 named, UTF-8 bytes")
      << std::optional<QByteArray>("application/json; charset=ISO-8859-1") << utf8Name
      << QString::fromUtf8("Le\xC3\x83\xC2\xB3n");
  QTest::newRow("latin1 bytes, no charset") << std::optional<QByteArray>("application/json")
                                            << QByteArray("Le\xF3n") << QStringLiteral("León");
}

void DatabaseConnectTest::namesDecodeByCharset() {
  QFETCH(std::optional<QByteArray>, contentType);
  QFETCH(QByteArray, name);
  QFETCH(QString, expected);
  // The name is spliced in as raw bytes, so its encoding reaches the client unchanged; a JSON
  // library could refuse or escape the lone F3.
  server_->setScript(probeThen(
      reply(200), reply(200, R"({"sucursales":[{"sucursal":"1","nombre_sucursal":")" + name + "\"}]}",
                        contentType)));
  const auto future = DatabaseProvider::getSucursales();
  QVERIFY(settle(future));
  QCOMPARE(future.result().constFirst().nombre_sucursal, expected);
}

// FF and FE occur nowhere in valid UTF-8. A save tolerates a body that is not JSON, but not one
// that breaks its named charset.
void DatabaseConnectTest::undecodableBodyFailsEvenASave() {
  server_->setScript(probeThen(reply(200), reply(200, "\xFF\xFE", "text/plain; charset=utf-8")));
  const auto future = DatabaseProvider::guardaMetas(1, 1, 2, 3);
  QVERIFY(settle(future));
  QVERIFY(!failureOf(future).isEmpty());
}

// Each row names a piece of the message that tells its cause apart: a refused connection, a
// time-out or a connection closed early.
void DatabaseConnectTest::transportFailuresNameTheirCause_data() {
  QTest::addColumn<ScriptedReply>("action");
  QTest::addColumn<bool>("closeLocal");
  QTest::addColumn<QString>("mentions");
  QTest::newRow("refused") << reply(200) << true << QStringLiteral("refused");
  ScriptedReply silent;
  silent.neverAnswer = true;
  QTest::newRow("silent") << silent << false << QStringLiteral("Tiempo de espera");
  ScriptedReply stalled = reply(200, QByteArray(2000, ' '));
  stalled.truncateAfter = 10;
  // The stall has to outlast the client's time-out; if it were shorter, the cut after 10 of the
  // 2000 bytes would be reported instead.
  stalled.stallAfterHeaders = std::chrono::seconds(5);
  QTest::newRow("stalled mid-body") << stalled << false << QStringLiteral("Tiempo de espera");
  ScriptedReply truncated = reply(200, R"({"sucursales":[]})");
  // Five of the body's 17 bytes arrive, so the answer ends before its announced length.
  truncated.truncateAfter = 5;
  QTest::newRow("truncated") << truncated << false << QStringLiteral("closed");
}

void DatabaseConnectTest::transportFailuresNameTheirCause() {
  QFETCH(ScriptedReply, action);
  QFETCH(bool, closeLocal);
  QFETCH(QString, mentions);
  // With the public listener closed the probe fails quickly and the action goes to the local
  // listener, where the scripted fault awaits it.
  server_->closeListener(kPublicListener);
  if (closeLocal) server_->closeListener(kLocalListener);
  server_->setReply(action);
  StdoutCapture output;
  const auto future = DatabaseProvider::getSucursales();
  QVERIFY(settle(future));
  const QString failure = failureOf(future);
  QVERIFY2(!failure.isEmpty(), "the operation should fail");
  QVERIFY2(failure.contains(mentions, Qt::CaseInsensitive), qPrintable(failure));
  // Neither the failed probe nor the failed action may print, not even the part of a body that did
  // arrive.
  QCOMPARE(output.text(), QByteArray());
}

// The later rows copy the first and change one setting, so they keep its 1000-byte body. They
// cover a cut within the body, right after the headers, after a short pause and before any
// response.
void DatabaseConnectTest::cutConnectionFailsAtOnce_data() {
  QTest::addColumn<ScriptedReply>("action");
  ScriptedReply truncated = reply(200, QByteArray(1000, ' '));
  truncated.truncateAfter = 10;
  QTest::newRow("truncated body") << truncated;
  ScriptedReply headOnly = truncated;
  headOnly.truncateAfter = 0;
  QTest::newRow("head only") << headOnly;
  ScriptedReply stalledThenCut = truncated;
  stalledThenCut.stallAfterHeaders = std::chrono::milliseconds(50);
  QTest::newRow("stalled, then cut") << stalledThenCut;
  ScriptedReply nothing;
  nothing.rawResponse = QByteArray();
  QTest::newRow("closed without a response") << nothing;
}

// A service that dies mid-answer is reported as soon as the connection drops,
// not when the no-progress time-out runs out, whatever "localhost" resolves to.
void DatabaseConnectTest::cutConnectionFailsAtOnce() {
  QFETCH(ScriptedReply, action);
  // Far longer than the cut takes to happen, so a failure that waited for a time-out would stand
  // out instead of passing as a prompt one.
  constexpr std::chrono::minutes kPatience{2};
  DatabaseProvider::setSettings(clientSettingsFor(*server_, kPatience, kPatience));
  // The empty probe sends the action to the public listener, so the cut is met on that route,
  // unlike in the transport failures above.
  server_->setScript(probeThen(reply(200), action));
  const auto future = DatabaseProvider::getSucursales();
  QVERIFY2(settle(future), "a cut connection was not reported");
  const QString failure = failureOf(future);
  QVERIFY2(!failure.isEmpty(), "the operation should fail");
  // A time-out message would mean that the dropped connection itself went unnoticed.
  QVERIFY2(!failure.contains(QStringLiteral("Tiempo de espera")), qPrintable(failure));
}

void DatabaseConnectTest::failuresCarryATrace() {
  server_->setScript(probeThen(reply(200), reply(500)));
  const auto future = DatabaseProvider::getSucursales();
  QVERIFY(settle(future));
  try {
    // Throws the stored AppError, which is what leads to the check below; QFAIL is reached only if
    // the operation wrongly succeeded.
    future.result();
    QFAIL("expected a failure");
  } catch (const AppError& error) {
    QVERIFY(!error.traceText().isEmpty());
  }
}

LUMEDRA_TEST_GUILESS_MAIN(DatabaseConnectTest)
