// The comparison against the real service: asked for and shown where the
// service announces it, and not a request more where the same service
// answers as one from before the offer.

#include "backend/database_connect.h"
#include "components/consultaOperadoresState.h"
#include "service_process.h"
#include "theme_locale/app_theme.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

// An upper limit only: each wait ends as soon as its condition holds. It is generous because a
// real process has to answer.
constexpr int kWaitMs = 60000;

}  // namespace

// Each test starts a service process of its own, points DatabaseProvider at it and then compares
// the actions the service logged. The log is thus what proves which requests were made.
class ComparisonLiveTest : public QObject {
  Q_OBJECT

 private slots:
  // Stored settings outlive a state object, so they are cleared to keep one test's choices out of
  // the next.
  void init() { AppTheme::initialize()->clear(); }

  void offeredItIsAskedForAndShown() {
#ifndef LUMEDRA_SERVICE_EXECUTABLE
    // Without the executable the test is still compiled but reports itself as skipped, not as
    // passed.
    QSKIP("lumedra-service is not part of this build (LUMEDRA_BUILD_SERVICE=OFF)");
#else
    ServiceProcess service(QStringLiteral(LUMEDRA_SERVICE_EXECUTABLE), QStringLiteral(LUMEDRA_TEST_CERTS_DIR));
    QVERIFY2(service.start(), qPrintable(service.log()));
    DatabaseProvider::setSettings(service.clientSettings());
    consultaOperadoresState state(1h);
    state.initState();
    QVERIFY2(QTest::qWaitFor([&] { return state.comparacionMostrada(); }, kWaitMs), qPrintable(service.log()));
    QCOMPARE(state.comparacionMostrada()->operadores.size(), state.listaOperadores.size());
    // The exact list also fixes the order and the number: the comparison is asked for once, after
    // the points it belongs to.
    QCOMPARE(service.actionsLogged(),
             QStringList({"comboSucursales", "consultaMetas", "consultaPuntos", "consultaHistorial"}));
#endif
  }

  void notOfferedNothingMoreIsAsked() {
#ifndef LUMEDRA_SERVICE_EXECUTABLE
    QSKIP("lumedra-service is not part of this build (LUMEDRA_BUILD_SERVICE=OFF)");
#else
    // The same executable with its announcement switched off plays the service from before the
    // offer.
    ServiceProcess service(QStringLiteral(LUMEDRA_SERVICE_EXECUTABLE), QStringLiteral(LUMEDRA_TEST_CERTS_DIR),
                           {{"announce_extensions", false}});
    QVERIFY2(service.start(), qPrintable(service.log()));
    DatabaseProvider::setSettings(service.clientSettings());
    consultaOperadoresState state(1h);
    state.initState();
    QVERIFY(QTest::qWaitFor([&] { return state.shownPointsOrigin && !state.consultando; }, kWaitMs));
    // A refresh asks for the points alone, so three requests for loading and one for this make the
    // four awaited below.
    state.refresca();
    QVERIFY(QTest::qWaitFor([&] { return service.actionsLogged().size() == 4; }, kWaitMs));
    QTest::qWait(500);  // time for a request that must not come
    QCOMPARE(service.actionsLogged(),
             QStringList({"comboSucursales", "consultaMetas", "consultaPuntos", "consultaPuntos"}));
    QVERIFY(!state.comparacion);
#endif
  }
};

QTEST_GUILESS_MAIN(ComparisonLiveTest)
#include "comparison_live_test.moc"
