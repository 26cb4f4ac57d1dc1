/*
 * Each data row pairs a service fault with the moment it strikes and the error it must produce,
 * and one test body runs them all: start the dashboard, inject the fault, wait for an error or for
 * the local address to take over, clear the fault and demand fresh data twice. A second test does
 * the same with bad certificates, which are fixed when the service is built, so there the cure is
 * a second service. Client settings go through DatabaseProvider before the dashboard is created,
 * and stdout is captured from that point too, so that every displayed error can be looked up in
 * what was printed.
 */
#include "network_fault_drills.h"

#include "drill_service.h"
#include "watched_dashboard.h"

#include "backend/database_connect.h"
#include "support/stdout_capture.h"
#include "theme_locale/app_theme.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

const QString kFirstBranch = DrillService::kBranches.first();
const QString kDefaultFilter = QStringLiteral("Todos");

enum class Strikes { AtStart, MidRun };

struct NetworkDrill {
  ServiceFault fault;
  Strikes strikes = Strikes::AtStart;
  // Part of the error shown; none when the fault must not show one (the
  // local address takes over).
  std::optional<QString> error;
  // Copied into the client's settings before the dashboard starts. The 50 MB row raises it to 20
  // seconds; the others keep this default.
  std::chrono::milliseconds stallTimeout = drill::kStallTimeout;
};

// The count in `resultados` agrees with the two operators listed, so the body is consistent in
// itself and a failure comes from the cut or stall applied to it.
const QByteArray kPointsBody =
    R"({"resultados":2,"operadores":[{"nombre_operador":"Ana","puntos_reales":10,"puntos_faltantes":5},)"
    R"({"nombre_operador":"Luis","puntos_reales":20,"puntos_faltantes":5}]})";

const QByteArray kGoalsBody = R"({"metas":{"meta_base":1,"meta_optima":2,"meta_ideal":3}})";

// The fixed seed gives the same bytes on every run, so a failing row can be repeated. The buffer
// may start uninitialized because the loop writes each byte, with values from 0 to 255.
QByteArray randomBytes(qsizetype size) {
  QRandomGenerator generator(20240611);
  QByteArray bytes(size, Qt::Uninitialized);
  for (char& byte : bytes) byte = static_cast<char>(generator.bounded(256));
  return bytes;
}

// The reply keeps the whole body and only marks where to cut it, at half its size rounded down:
// 101 bytes are cut after 50. Half of a JSON object lacks its closing brace, so what arrives can
// never parse as a complete answer.
ScriptedReply truncatedHalfWay(const QByteArray& body) {
  ScriptedReply reply;
  reply.body = body;
  reply.truncateAfter = body.size() / 2;
  return reply;
}

ScriptedReply withBody(const QByteArray& body) {
  ScriptedReply reply;
  reply.body = body;
  return reply;
}

// Fills `rawResponse` and leaves `body` alone: the bytes take the place of the HTTP answer itself,
// status line and headers included.
ScriptedReply instead(const QByteArray& raw) {
  ScriptedReply reply;
  reply.rawResponse = raw;
  return reply;
}

// A well-formed JSON object of 50 MB that holds no operator list.
QByteArray fiftyMegabytes() {
  constexpr qsizetype kSize = 50 * 1024 * 1024;
  const QByteArray head = R"({"relleno":")";
  const QByteArray tail = R"("})";
  // The filler makes up the exact total: 52,428,800 bytes less 12 for the head and 2 for the tail
  // leaves 52,428,786 letters.
  return head + QByteArray(kSize - head.size() - tail.size(), 'x') + tail;
}

// The headers leave and the body is then held back for drill::kStall. That has to be longer than
// the row's stall time-out, or the answer would arrive in time and no error would appear.
ScriptedReply stalledAfterHead(const QByteArray& body) {
  ScriptedReply reply;
  reply.body = body;
  reply.stallAfterHeaders = drill::kStall;
  return reply;
}

// Unlike a stall after the headers, the delay here covers the whole reply, so the client times out
// with nothing received. Both cases must end in the same message.
ScriptedReply lateBeyondTheTimeOut(const QByteArray& body) {
  ScriptedReply reply;
  reply.body = body;
  reply.delay = drill::kStall;
  return reply;
}

ScriptedReply silent() {
  ScriptedReply reply;
  reply.neverAnswer = true;
  return reply;
}

const QString kStalled = QStringLiteral("Tiempo de espera agotado: la transferencia no avanzó");

// The error's text, then its trace, each on a line of its own.
bool printedWithTrace(const QString& printed, const QString& error) {
  // The first occurrence of the error counts, and at least 20 characters must follow its line
  // break. An error of 30 characters at position 0 needs more than 50 characters printed in all.
  // The trace's wording is not compared.
  const qsizetype at = printed.indexOf(error + u'\n');
  return at >= 0 && printed.size() > at + error.size() + 20;
}

// One error has to meet both conditions; a matching text in one error and a printed trace for
// another do not add up. An empty `part` is contained in every text, so it accepts whatever error
// is shown.
bool shownAndPrinted(const WatchedDashboard& dashboard, const QString& printed, const QString& part) {
  for (const QString& error : dashboard.errors()) {
    if (error.contains(part) && printedWithTrace(printed, error)) return true;
  }
  return false;
}

// Once the fault is over, fresh data for the selection comes with the next
// ticks, and keeps coming.
bool recovers(WatchedDashboard& dashboard, DrillService& service) {
  // The count of answers is read again in each round, which gives showsFresh() a new baseline. A
  // single round would also pass if refreshing stopped after one success.
  for (int tick = 0; tick < 2; ++tick) {
    const qint64 answered = service.pointsAnswered();
    if (!QTest::qWaitFor([&] { return dashboard.showsFresh(kFirstBranch, kDefaultFilter, answered); },
                         drill::kWaitMs)) {
      return false;
    }
  }
  return true;
}

}  // namespace

// QTest keeps column values as meta types, so addColumn() and QFETCH need these declarations. The
// macro has to stand at global scope, hence its place after the unnamed namespace.
Q_DECLARE_METATYPE(NetworkDrill)
Q_DECLARE_METATYPE(ServerCertificate)

void NetworkFaultDrills::init() {
  // QTest runs this before every data row. Emptying the store keeps a choice saved by one row from
  // changing the branch and filter the next one starts with, which the waits below take to be the
  // defaults.
  QSettings* store = AppTheme::initialize();
  store->clear();
  store->sync();
}

void NetworkFaultDrills::faultsAreReportedAndOutlived_data() {
  QTest::addColumn<NetworkDrill>("drill");
  // An error of QString() and one of std::nullopt mean opposite things: the first demands an error
  // with any text, the second demands that none is shown. Rows that need a listener or a time-out
  // of their own build the NetworkDrill directly.
  const auto add = [](const char* name, const QString& action, ScriptedReply reply, Strikes strikes,
                      std::optional<QString> error) {
    QTest::newRow(name) << NetworkDrill{{action, std::nullopt, std::move(reply)}, strikes, std::move(error)};
  };
  const QByteArray branches = R"({"sucursales":[{"sucursal":"7","nombre_sucursal":"Siete"}]})";
  add("branch list cut mid-body at start", "comboSucursales", truncatedHalfWay(branches), Strikes::AtStart,
      QString());
  add("points cut mid-body", "consultaPuntos", truncatedHalfWay(kPointsBody), Strikes::MidRun, QString());
  add("goals of random bytes at start", "consultaMetas", withBody(randomBytes(4096)), Strikes::AtStart,
      QString());
  add("points of random bytes", "consultaPuntos", withBody(randomBytes(4096)), Strikes::MidRun, QString());
  add("random bytes instead of HTTP", "consultaPuntos", instead(randomBytes(4096)), Strikes::MidRun,
      QString());
  // The scripted server encrypts the whole answer before its first byte
  // leaves, which takes a while on a busy machine: this one is not about
  // time-outs.
  QTest::newRow("points answer of 50 MB")
      << NetworkDrill{{QStringLiteral("consultaPuntos"), std::nullopt, withBody(fiftyMegabytes())},
                      Strikes::MidRun,
                      QStringLiteral("El miembro \"resultados\" no viene en la respuesta"),
                      std::chrono::seconds(20)};
  add("points stall after the head", "consultaPuntos", stalledAfterHead(kPointsBody), Strikes::MidRun,
      kStalled);
  add("goals later than the time-out at start", "consultaMetas", lateBeyondTheTimeOut(kGoalsBody),
      Strikes::AtStart, kStalled);
  // The probe's time-out sends every action to the local address.
  QTest::newRow("public host never answers the probe")
      << NetworkDrill{{QString(), kPublicListener, silent()}, Strikes::AtStart, std::nullopt};
}

void NetworkFaultDrills::faultsAreReportedAndOutlived() {
  QFETCH(NetworkDrill, drill);
  DrillService service;
  ServiceSettings settings = service.settings();
  settings.stallTimeout = drill.stallTimeout;
  DatabaseProvider::setSettings(settings);
  StdoutCapture output;
  WatchedDashboard dashboard(drill::kRefreshPeriod);
  auto& state = dashboard.state();

  // A fault at start is in place before the first request. A mid-run fault waits until a complete
  // set of data is on display, so that there is something to keep when the service fails.
  if (drill.strikes == Strikes::AtStart) service.setFault(drill.fault);
  dashboard.start();
  if (drill.strikes == Strikes::MidRun) {
    QVERIFY2(QTest::qWaitFor([&] { return dashboard.showsFresh(kFirstBranch, kDefaultFilter, 0); },
                             drill::kWaitMs),
             qPrintable(dashboard.describe()));
    service.setFault(drill.fault);
  }

  if (drill.error) {
    QVERIFY2(QTest::qWaitFor([&] { return !dashboard.errors().isEmpty(); }, drill::kWaitMs),
             qPrintable(dashboard.describe()));
    QVERIFY2(shownAndPrinted(dashboard, QString::fromUtf8(output.text()), *drill.error),
             qPrintable(dashboard.describe()));
    // With a fault at start the first load has not completed, so the loading state must still be
    // on while the error shows.
    if (drill.strikes == Strikes::AtStart) QVERIFY(state.cargando);
  } else {
    QVERIFY2(QTest::qWaitFor([&] { return dashboard.showsFresh(kFirstBranch, kDefaultFilter, 0); },
                             drill::kWaitMs),
             qPrintable(dashboard.describe()));
    // Fresh data alone would not tell which address served it; the local listener's count shows
    // that the fallback did.
    QVERIFY(service.actionsOn(kLocalListener) > 0);
    QVERIFY2(dashboard.errors().isEmpty(), qPrintable(dashboard.describe()));
  }

  service.clearFault();
  // Read after the fault is cleared and before the wait, so that only requests made during
  // recovery can raise it. In the mid-run rows the total may already be above zero.
  const qsizetype publicBefore = service.actionsOn(kPublicListener);
  QVERIFY2(recovers(dashboard, service), qPrintable(dashboard.describe()));
  QVERIFY(service.actionsOn(kPublicListener) > publicBefore);  // the probe decides again
  QVERIFY2(dashboard.misapplied().isEmpty(), qPrintable(dashboard.describe()));
  QVERIFY2(dashboard.notices().isEmpty(), qPrintable(dashboard.describe()));
}

void NetworkFaultDrills::certificatesThatFailVerification_data() {
  QTest::addColumn<ServerCertificate>("publicCertificate");
  QTest::addColumn<ServerCertificate>("localCertificate");
  QTest::addColumn<QString>("error");  // empty: none shown, the local address serves
  QTest::newRow("public untrusted") << ServerCertificate::Untrusted << ServerCertificate::Valid << QString();
  QTest::newRow("public untrusted, local expired")
      << ServerCertificate::Untrusted << ServerCertificate::Expired << QStringLiteral("expired");
  QTest::newRow("public untrusted, local for another host")
      << ServerCertificate::Untrusted << ServerCertificate::WrongHost << QStringLiteral("host name");
}

void NetworkFaultDrills::certificatesThatFailVerification() {
  QFETCH(ServerCertificate, publicCertificate);
  QFETCH(ServerCertificate, localCertificate);
  QFETCH(QString, error);
  DrillService faulty(publicCertificate, localCertificate);
  DatabaseProvider::setSettings(faulty.settings());
  StdoutCapture output;
  WatchedDashboard dashboard(drill::kRefreshPeriod);
  dashboard.start();

  if (error.isEmpty()) {
    QVERIFY2(QTest::qWaitFor([&] { return dashboard.showsFresh(kFirstBranch, kDefaultFilter, 0); },
                             drill::kWaitMs),
             qPrintable(dashboard.describe()));
    // The handshake fails before any request is sent, so the public listener must have counted no
    // action at all.
    QCOMPARE(faulty.actionsOn(kPublicListener), 0);
    QVERIFY2(dashboard.errors().isEmpty(), qPrintable(dashboard.describe()));
    return;
  }
  QVERIFY2(QTest::qWaitFor([&] { return !dashboard.errors().isEmpty(); }, drill::kWaitMs),
           qPrintable(dashboard.describe()));
  QVERIFY2(shownAndPrinted(dashboard, QString::fromUtf8(output.text()), error), qPrintable(dashboard.describe()));
  QVERIFY(dashboard.state().cargando);

  // The site installs proper certificates: the same service, now trusted.
  DrillService mended;
  // The running dashboard is kept. Only the provider's settings change, and its next refresh has
  // to pick up the new service's addresses from them.
  DatabaseProvider::setSettings(mended.settings());
  QVERIFY2(recovers(dashboard, mended), qPrintable(dashboard.describe()));
  QVERIFY2(dashboard.misapplied().isEmpty(), qPrintable(dashboard.describe()));
}
