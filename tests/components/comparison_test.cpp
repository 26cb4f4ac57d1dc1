// The comparison with the previous period, asked for only where the service
// offers it: the words each bar gets, the requests with and without the
// offer, and the answers that must never reach the screen.

#include "backend/database_connect.h"
#include "components/consultaOperadoresState.h"
#include "components/period_change.h"
#include "components/points_table.h"
#include "components/puntos_chart.h"
#include "fake_service.h"
#include "support/client_settings.h"
#include "support/stdout_capture.h"
#include "theme_locale/app_theme.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using json = nlohmann::json;

namespace {

// The longest any wait may take; a condition met earlier ends it at once.
constexpr int kWaitMs = 15000;

// Reads the notes from the chart's model, one for each bar in the order of the bars. No chart has
// to be drawn for it, and a bar without a comparison gives an empty string.
QStringList notesOf(const consultaOperadoresState& state) {
  QStringList notes;
  for (const auto& point : puntosChartModel(state).points) notes.append(point.note);
  return notes;
}

}  // namespace

class ComparisonTest : public QObject {
  Q_OBJECT

  std::unique_ptr<FakeService> service_;

  // Loads a state and returns it once its points are there, or null when the time runs out, so
  // callers check it first. The origin of the points is part of the condition because a state that
  // is merely idle may have none yet. A comparison may still be on its way at that moment, and
  // tests that need one wait for it themselves.
  std::unique_ptr<consultaOperadoresState> shown() {
    auto state = std::make_unique<consultaOperadoresState>(1h);
    state->initState();
    const bool loaded =
        QTest::qWaitFor([&] { return !state->cargando && !state->consultando && state->shownPointsOrigin; }, kWaitMs);
    return loaded ? std::move(state) : nullptr;
  }

 private slots:
  void init() {
    AppTheme::initialize()->clear();
    // The server has to exist before the settings can point at it, and its answers before a state
    // starts asking. Offers are added by the tests that need them.
    service_ = std::make_unique<FakeService>();
    DatabaseProvider::setSettings(clientSettingsFor(service_->server(), 2s, 3s));
    service_->answer("comboSucursales", FakeService::branches({{"7", "Centro"}, {"9", "Norte"}}));
    service_->answer("consultaMetas", FakeService::goals(100, 200, 300));
    service_->answer("consultaPuntos", FakeService::points({{"Ana", 150, 60}, {"Luis", 20, 10}, {"Eva", 5, 0}}));
  }
  void cleanup() { service_.reset(); }

  void wordsOfAChange_data() {
    QTest::addColumn<double>("now");
    QTest::addColumn<std::optional<double>>("earlier");
    QTest::addColumn<QString>("words");
    // The percentage is relative to the earlier figure and rounded to a whole number: 30 / 280 is
    // 10.7 %, shown as 11.
    QTest::newRow("up") << 310.0 << std::optional(280.0) << "▲ 30 (+11 %)";
    QTest::newRow("down") << 270.0 << std::optional(300.0) << "▼ 30 (-10 %)";
    QTest::newRow("level") << 42.0 << std::optional(42.0) << "= 0 (0 %)";
    QTest::newRow("fraction") << 10.5 << std::optional(10.0) << "▲ 0.5 (+5 %)";
    // Nothing can be divided by an earlier zero, so the change stands without a percentage.
    QTest::newRow("from zero") << 30.0 << std::optional(0.0) << "▲ 30";
    QTest::newRow("to zero from zero") << 0.0 << std::optional(0.0) << "= 0";
    // The percentage is taken from the size of the earlier figure, not its sign: a fall of 10 from
    // -10 is -100 %, where dividing by -10 would make it look like a rise.
    QTest::newRow("down from a negative") << -20.0 << std::optional(-10.0) << "▼ 10 (-100 %)";
    // No earlier figure is not the same as an earlier zero: it gives a word instead of a change.
    QTest::newRow("no earlier figure") << 30.0 << std::optional<double>() << "nuevo";
  }

  void wordsOfAChange() {
    QFETCH(double, now);
    QFETCH(std::optional<double>, earlier);
    QFETCH(QString, words);
    QCOMPARE(period_change::describe(now, earlier), words);
  }

  void withoutTheOfferTheRequestsAreTodays() {
    auto state = shown();
    QVERIFY(state);
    QTest::qWait(300);  // time for a request that must not come
    // Whole bodies are compared, so the order of the keys and the types count too: the branch is a
    // number for the goals but a string for the points.
    QCOMPARE(service_->actionBodies(), QStringList({"{\"db_host\":\"db.test,1433\",\"action\":\"comboSucursales\"}",
                                  "{\"db_host\":\"db.test,1433\",\"action\":\"consultaMetas\",\"sucursal\":7}",
                                  "{\"db_host\":\"db.test,1433\",\"action\":\"consultaPuntos\",\"sucursal\":\"7\",\"tipo\":\"Todos\"}"}));
    QVERIFY(!state->comparacionMostrada());
    QCOMPARE(notesOf(*state), QStringList({"", "", ""}));
  }

  void withTheOfferEachPointsAnswerBringsItsComparison() {
    // Must come before the state is loaded, as the offer has to be known by the time the points
    // arrive.
    service_->offerExtensions("consultaHistorial");
    // Each entry holds the name, the present points and the earlier ones. The three cover a normal
    // change, 30 on 120 or 25 %, an earlier zero and no earlier figure at all.
    service_->answer("consultaHistorial",
                     FakeService::history("7", "Todos", {{"Ana", 150, 120.0}, {"Luis", 20, 0.0}, {"Eva", 5, nullptr}}));
    auto state = shown();
    QVERIFY(state);
    QVERIFY(QTest::qWaitFor([&] { return state->comparacionMostrada(); }, kWaitMs));
    QCOMPARE(service_->actionBodies("consultaHistorial"),
             QStringList{"{\"db_host\":\"db.test,1433\",\"action\":\"consultaHistorial\",\"sucursal\":\"7\",\"tipo\":\"Todos\",\"periodos\":6}"});
    QCOMPARE(notesOf(*state), QStringList({"▲ 30 (+25 %)", "▲ 20", "nuevo"}));
    // The tooltip's line: the closes there are, oldest first.
    QCOMPARE(puntosChartModel(*state).points[0].trend, std::vector<double>{120});
    QVERIFY(puntosChartModel(*state).points[2].trend.empty());
    // The totals are 150 + 20 + 5 = 175 now and 120 + 0 = 120 before, so the change is 55, or 45.8
    // % rounded to 46. An operator without an earlier figure counts in the present total only.
    QCOMPARE(puntosChartModel(*state).title, QStringLiteral("Puntos de Reparto · Total 175 ▲ 55 (+46 %)"));

    // Copy and export carry the comparison as shown.
    const auto table = shownPoints(*state);
    QVERIFY(table);
    // The first five columns are the usual ones; the comparison adds its two after them.
    QCOMPARE(table->table.columns.mid(5), QStringList({"Mismo momento del periodo anterior", "Cambio"}));
    QCOMPARE(table->table.rows[0].mid(5), QStringList({"120", "▲ 30 (+25 %)"}));
    // A missing earlier figure leaves the cell empty, since a 0 would claim a measured value.
    QCOMPARE(table->table.rows[2].mid(5), QStringList({"", "nuevo"}));

    // Against the previous period's close, as the context menu chooses and keeps.
    state->seleccionaComparacionCierre(true);
    // The choice is stored as text, and the next init clears it again.
    QCOMPARE(AppTheme::initialize()->value("compararPeriodoCompleto").toString(), QStringLiteral("true"));
  }

  void aFailureOrAnUnreadableAnswerStaysSilent_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // Three ways to fail at different depths: an error status, a body cut off in the middle, and
    // valid JSON that lacks the list of operators.
    QTest::newRow("500") << 500 << QByteArray();
    QTest::newRow("not JSON") << 200 << QByteArray("{\"sucursal\":");
    QTest::newRow("no operators") << 200 << QByteArray("{\"sucursal\":\"7\",\"tipo\":\"Todos\",\"periodo\":\"month\"}");
  }

  void aFailureOrAnUnreadableAnswerStaysSilent() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    // The offer is a list, and the name that matters stands second in it here.
    service_->offerExtensions("consultaPuntos, consultaHistorial");
    ScriptedReply reply;
    reply.status = status;
    reply.body = body;
    service_->set("consultaHistorial", reply);
    // The capture and the spy are both in place before initState, so nothing written or emitted
    // during loading is missed. That is why this test does not use shown().
    StdoutCapture output;
    auto state = std::make_unique<consultaOperadoresState>(1h);
    QSignalSpy messages(state.get(), &consultaOperadoresState::messageRequested);
    state->initState();
    QVERIFY(QTest::qWaitFor([&] { return output.text().contains("Comparación con el periodo anterior no disponible"); },
                            kWaitMs));
    // One line in the log, and no message to the user: the comparison is an extra, and its failure
    // must not disturb the points.
    QCOMPARE(output.text().count("Comparación con el periodo anterior no disponible"), 1);
    QCOMPARE(messages.size(), 0);
    QVERIFY(!state->comparacionMostrada());
    QCOMPARE(state->listaOperadores.size(), 3);  // the points stay, without a comparison
  }

  void anAnswerForAnotherChoiceIsDropped() {
    service_->offerExtensions("consultaHistorial");
    // The answer names branch 9 while branch 7 is on screen. Its figures would fit the operators
    // shown, so only the branch it carries tells that it belongs elsewhere.
    service_->answer("consultaHistorial",
                     FakeService::history("9", "Todos", {{"Ana", 150, 120.0}, {"Luis", 20, 0.0}, {"Eva", 5, 1.0}}));
    auto state = shown();
    QVERIFY(state);
    QVERIFY(QTest::qWaitFor([&] { return !service_->actions("consultaHistorial").empty(); }, kWaitMs));
    // The wait above ends when the request has reached the server. Dropping the answer gives no
    // signal, so this leaves time for it to arrive and be ignored.
    QTest::qWait(300);
    QVERIFY(!state->comparacion);
    QCOMPARE(notesOf(*state), QStringList({"", "", ""}));
  }
};

// Runs on QCoreApplication, so no display is needed; code that creates widgets cannot be tested
// here.
QTEST_GUILESS_MAIN(ComparisonTest)
#include "comparison_test.moc"
