/*
 * Runs consultaOperadoresState without a screen against a scripted service, and checks its fields,
 * its signals, the stored settings and the requests it sends. init empties the settings, starts a
 * new service and points DatabaseProvider at it, which has to happen before a test creates its
 * state. Tests script answers, start the state and poll its flags, since answers arrive only while
 * the event loop runs. An answer can be scripted for a whole action or for one branch or filter,
 * as in "consultaMetas/9", and delays on answers decide which of two overlapping requests ends
 * first.
 */
#include "backend/database_connect.h"
#include "components/consultaOperadoresState.h"
#include "components/number_pattern.h"
#include "fake_service.h"
#include "support/client_settings.h"
#include "support/private_config.h"
#include "support/process_exit.h"
#include "support/stdout_capture.h"
#include "theme_locale/app_theme.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

using namespace std::chrono_literals;
using json = nlohmann::json;

namespace {

constexpr int kWaitMs = 15000;

// Comparing serialised text keeps the JSON type in view: the number 7 dumps as 7 and the string as
// "7" with its quotes, and a failed comparison prints both.
QString dumpOf(const json& value) { return QString::fromStdString(value.dump()); }
// A refresh period longer than any test's waits, so that periodic refreshes add no requests to the
// counts. Tests about refreshing pass a short period instead.
constexpr auto kNoTicks = std::chrono::hours(1);

QSettings& store() { return *AppTheme::initialize(); }

// Everything the state asks the user to see.
struct Messages {
  // A spy records only what is emitted after it is built. Creating this right after started is
  // early enough because failures are reported once the event loop delivers an answer, not inside
  // initState.
  explicit Messages(consultaOperadoresState& state)
      : spy(&state, &consultaOperadoresState::messageRequested) {}
  QStringList texts() const {
    QStringList result;
    // The signal carries the text first and the title second; they are swapped here to read
    // "title: text".
    for (const auto& call : spy) result << call.at(1).toString() + ": " + call.at(0).toString();
    return result;
  }
  QSignalSpy spy;
};

}  // namespace

class StateTest : public QObject {
  Q_OBJECT

  std::unique_ptr<FakeService> service_;

  // A later answer for the same action replaces the one given here, so tests call this first and
  // then script their exceptions. With these goals, Ana's 150 lies between the base of 100 and the
  // next level of 200.
  void standardAnswers() {
    service_->answer("comboSucursales", FakeService::branches({{" 7 ", "Centro"}, {"9", "Norte"}}));
    service_->answer("consultaMetas", FakeService::goals(100, 200, 300));
    service_->answer("consultaPuntos", FakeService::points({{"Ana", 150, 60}, {"Luis", 20, 10}}));
  }

  // Returns with the first requests only begun: the state is still loading, and the caller has to
  // run the event loop to see any answer.
  std::unique_ptr<consultaOperadoresState> started(std::chrono::milliseconds period = kNoTicks) {
    auto state = std::make_unique<consultaOperadoresState>(period);
    state->initState();
    return state;
  }

 private slots:
  void init() {
    store().clear();
    // Writes the emptied settings out at once, so that no value from the previous test remains in
    // the store.
    store().sync();
    service_ = std::make_unique<FakeService>();
    DatabaseProvider::setSettings(clientSettingsFor(service_->server(), 2s, 3s));
  }
  // The state is local to each test function and is already gone when this runs, so the service
  // outlives its client.
  void cleanup() { service_.reset(); }

  void firstRunSelectsAndStoresTheFirstBranch() {
    standardAnswers();
    // The delay opens a gap between the goals and the points in which the half-loaded state can be
    // checked.
    service_->answer("consultaPuntos", FakeService::points({{"Ana", 150, 60}}), 600ms);
    auto state = started();
    QVERIFY(state->cargando);

    QVERIFY(QTest::qWaitFor([&] { return !state->cargando; }, kWaitMs));
    // The goals ended the loading view; the points are still on their way.
    QCOMPARE(state->sucursalSeleccionada, QStringLiteral("7"));
    QCOMPARE(state->filtroTipo, QStringLiteral("Todos"));
    QVERIFY(state->consultando);
    QVERIFY(state->listaOperadores.isEmpty());
    QCOMPARE(store().value("sucursalFiltro").toString(), QStringLiteral("7"));

    QVERIFY(QTest::qWaitFor([&] { return !state->consultando; }, kWaitMs));
    QCOMPARE(state->listaOperadores.size(), 1);
    // 150 points reach the base goal of 100 but not the next one of 200.
    QCOMPARE(*state->listaOperadores[0].colorBarra, state->colorMetaBase);
    // The same stored " 7 " is sent trimmed in two forms: as a number when asking for goals and as
    // a string when asking for points.
    QCOMPARE(dumpOf(service_->actions("consultaMetas").at(0)["sucursal"]), dumpOf(json(7)));
    QCOMPARE(dumpOf(service_->actions("consultaPuntos").at(0)["sucursal"]), dumpOf(json("7")));
  }

  void storedChoicesAreUsedAndNotRewritten() {
    standardAnswers();
    // Neither trimmed nor in the branch list, which has only 7 and 9. The state keeps it as
    // stored, and the requests send the trimmed code.
    store().setValue("sucursalFiltro", " 12 ");
    store().setValue("filtro", "Local");
    store().sync();
    const QDateTime written = QFileInfo(store().fileName()).lastModified();
    // Moves the clock on, so that a rewrite of the file would show as a different modification
    // time.
    QTest::qWait(20);

    auto state = started();
    QVERIFY(QTest::qWaitFor([&] { return !state->cargando && !state->consultando; }, kWaitMs));
    QCOMPARE(state->sucursalSeleccionada, QStringLiteral(" 12 "));  // used unchanged
    QCOMPARE(state->filtroTipo, QStringLiteral("Local"));
    QStringList order;
    for (const auto& action : service_->actions()) order << QString::fromStdString(action["action"]);
    QCOMPARE(order, (QStringList{"comboSucursales", "consultaMetas", "consultaPuntos"}));
    QCOMPARE(dumpOf(service_->actions("consultaMetas")[0]["sucursal"]), dumpOf(json(12)));
    QCOMPARE(dumpOf(service_->actions("consultaPuntos")[0]["sucursal"]), dumpOf(json("12")));
    QCOMPARE(dumpOf(service_->actions("consultaPuntos")[0]["tipo"]), dumpOf(json("Local")));
    // Forces out any write still pending; otherwise the file could look untouched only because the
    // write had not happened yet.
    store().sync();
    QCOMPARE(QFileInfo(store().fileName()).lastModified(), written);
  }

  void storedValuesOfAnotherTypeCountAsMissing() {
    standardAnswers();
    store().setValue("filtro", QStringList{"Local", "Foráneo"});
    store().sync();
    auto state = started();
    QVERIFY(QTest::qWaitFor([&] { return !state->cargando && !state->consultando; }, kWaitMs));
    QCOMPARE(state->filtroTipo, QStringLiteral("Todos"));
  }

  // Values from 1,000 up get a comma for each group of three digits, and a minus sign does not
  // count as a digit. The second row also has an ideal goal below the base, which is taken as it
  // comes.
  void goalsFillTheEditorTexts_data() {
    QTest::addColumn<qint64>("base");
    QTest::addColumn<qint64>("optima");
    QTest::addColumn<qint64>("ideal");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("grouped") << qint64(1500) << qint64(2500) << qint64(10000)
                             << QStringList{"1,500", "2,500", "10,000"};
    QTest::newRow("small and zero") << qint64(800) << qint64(999) << qint64(0) << QStringList{"800", "999", "0"};
    QTest::newRow("negative") << qint64(-1500) << qint64(1000000) << qint64(-1)
                              << QStringList{"-1,500", "1,000,000", "-1"};
  }

  void goalsFillTheEditorTexts() {
    QFETCH(qint64, base);
    QFETCH(qint64, optima);
    QFETCH(qint64, ideal);
    QFETCH(QStringList, texts);
    standardAnswers();
    service_->answer("consultaMetas", FakeService::goals(base, optima, ideal));
    auto state = started();
    QVERIFY(QTest::qWaitFor([&] { return !state->cargando && !state->consultando; }, kWaitMs));
    QCOMPARE((QStringList{state->controlPrimerLimite->text(), state->controlSegundoLimite->text(),
                          state->controlTercerLimite->text()}),
             texts);
    QCOMPARE(state->bandasMetas.size(), 3);
    // The bands reach one beyond the goals at both ends: goals of 1500 to 10000 give a start of
    // 1499 and an end of 10001.
    QCOMPARE(state->bandasMetas[0].start, base - 1);
    QCOMPARE(state->bandasMetas[2].end, ideal + 1);
  }

  void pointsWhileInFlightAreNotAskedTwice() {
    standardAnswers();
    service_->answer("consultaPuntos", FakeService::points({{"Ana", 1, 1}}), 800ms);
    auto state = started();
    QVERIFY(QTest::qWaitFor([&] { return !state->cargando; }, kWaitMs));
    QVERIFY(state->consultando);
    QTest::qWait(50);  // let the pending render go out
    // Created after the pending render has gone out, so a count of zero means that the repeated
    // call changed nothing on screen either.
    QSignalSpy renders(state.get(), &consultaOperadoresState::renderRequested);
    state->consultaPuntos();
    QTest::qWait(50);
    QCOMPARE(renders.count(), 0);
    QVERIFY(QTest::qWaitFor([&] { return !state->consultando; }, kWaitMs));
    QCOMPARE(service_->actions("consultaPuntos").size(), size_t(1));
  }

  void goalsAnswerInFlightStartsASecondPointsRequest() {
    standardAnswers();
    service_->answer("consultaPuntos", FakeService::points({{"Ana", 1, 1}}), 1500ms);
    auto state = started();
    QVERIFY(QTest::qWaitFor([&] { return service_->actions("consultaPuntos").size() == 1; }, kWaitMs));
    // The goals are answered at once while the first points answer is held for 1.5 seconds. New
    // goals therefore ask for points again, where a direct consultaPuntos call would be ignored.
    state->consultaMetas();
    QVERIFY(QTest::qWaitFor([&] { return service_->actions("consultaPuntos").size() == 2; }, kWaitMs));
    QVERIFY(QTest::qWaitFor([&] { return !state->consultando; }, kWaitMs));
  }

  void severalUpdatesGiveOneRender() {
    // Never started, so the setState calls below are the only source of renders.
    consultaOperadoresState state(kNoTicks);
    QSignalSpy renders(&state, &consultaOperadoresState::renderRequested);
    state.setState([&] { state.filtroTipo = QStringLiteral("Local"); });
    // A nested setState counts like any other: three calls in all still end in one render.
    state.setState([&] { state.setState([&] { state.cargando = false; }); });
    QCOMPARE(state.filtroTipo, QStringLiteral("Local"));  // applied at once
    // The render waits for the event loop, so none can have been emitted yet.
    QCOMPARE(renders.count(), 0);
    QVERIFY(renders.wait(1000));
    // Leaves time for a surplus render to arrive before the final count.
    QTest::qWait(20);
    QCOMPARE(renders.count(), 1);
  }

  void failuresArePrintedAndShown() {
    standardAnswers();
    service_->fail("consultaPuntos", 500);
    // Has to exist before the state starts, or the printed error could be missed.
    StdoutCapture output;
    auto state = started();
    Messages messages(*state);
    QVERIFY(QTest::qWaitFor([&] { return messages.spy.count() == 1; }, kWaitMs));
    QCOMPARE(messages.texts(), QStringList{"Error: Error de conexión"});
    QVERIFY(!state->consultando);
    const QString printed = QString::fromUtf8(output.text());
    const qsizetype at = printed.indexOf(QStringLiteral("Error de conexión\n"));
    QVERIFY(at >= 0);
    // The matched line is 18 characters long with its line break, so this asks for at least three
    // more characters after it.
    QVERIFY2(printed.size() > at + 20, "a stack trace follows the error");
  }

  void lateGoalsOfAnotherBranchAreDropped() {
    standardAnswers();
    // Branch 7's goals are held for 900 ms and branch 9's come at once, so the answers arrive in
    // the opposite order to the requests.
    service_->answer("consultaMetas/7", FakeService::goals(100, 200, 300), 900ms);
    service_->answer("consultaMetas/9", FakeService::goals(10, 20, 30));
    service_->answer("consultaPuntos/7", FakeService::points({{"Siete", 1, 1}}));
    service_->answer("consultaPuntos/9", FakeService::points({{"Nueve", 1, 1}}));
    auto state = started();
    // The request for branch 7 must already be out before the branch changes; otherwise there
    // would be no late answer to drop.
    QVERIFY(QTest::qWaitFor([&] { return service_->actions("consultaMetas").size() == 1; }, kWaitMs));
    state->seleccionaSucursal(QStringLiteral("9"));
    QVERIFY(QTest::qWaitFor([&] { return !state->listaOperadores.isEmpty(); }, kWaitMs));
    QTest::qWait(1500);  // branch 7's goals arrive meanwhile
    QCOMPARE(state->metasSucursal->meta_base, 10);
    QCOMPARE(state->listaOperadores[0].nombre_operador, QStringLiteral("Nueve"));
    // One points request in all, for branch 9: the dropped goals did not start another.
    QCOMPARE(service_->actions("consultaPuntos").size(), size_t(1));
    QCOMPARE(store().value("sucursalFiltro").toString(), QStringLiteral("9"));
  }

  void filterChosenDuringARequestIsFetchedWhenItEnds() {
    standardAnswers();
    service_->answer("consultaPuntos/Todos", FakeService::points({{"Todos", 1, 1}}), 800ms);
    service_->answer("consultaPuntos/Local", FakeService::points({{"Local", 1, 1}}));
    auto state = started();
    QVERIFY(QTest::qWaitFor([&] { return service_->actions("consultaPuntos").size() == 1; }, kWaitMs));
    state->seleccionaFiltro(QStringLiteral("Local"));
    QCOMPARE(service_->actions("consultaPuntos").size(), size_t(1));  // none while one is in flight
    QVERIFY(QTest::qWaitFor([&] { return !state->listaOperadores.isEmpty(); }, kWaitMs));
    QCOMPARE(state->listaOperadores[0].nombre_operador, QStringLiteral("Local"));
    QCOMPARE(service_->actions("consultaPuntos").size(), size_t(2));
    QCOMPARE(store().value("filtro").toString(), QStringLiteral("Local"));
  }

  void refreshRetriesWhatIsMissing() {
    service_->fail("comboSucursales");
    service_->answer("consultaMetas", FakeService::goals(100, 200, 300));
    service_->answer("consultaPuntos", FakeService::points({{"Ana", 1, 1}}));
    auto state = started(300ms);
    Messages messages(*state);
    // The two tests that rely on periodic refreshes both call build and pass a short period to
    // started.
    state->build();
    // At least one, because each refresh that fails again may add a message before the count is
    // looked at.
    QVERIFY(QTest::qWaitFor([&] { return messages.spy.count() >= 1; }, kWaitMs));
    QVERIFY(state->cargando);
    // From here a refresh can get the branches, and then the goals and points that depend on a
    // selected branch.
    service_->answer("comboSucursales", FakeService::branches({{"4", "Sur"}}));
    QVERIFY(QTest::qWaitFor([&] { return !state->cargando && !state->listaOperadores.isEmpty(); }, kWaitMs));
    QCOMPARE(state->sucursalSeleccionada, QStringLiteral("4"));
  }

  void refreshAfterAFailedBranchChangeFetchesItsGoalsFirst() {
    standardAnswers();
    auto state = started(400ms);
    QVERIFY(QTest::qWaitFor([&] { return !state->cargando && !state->consultando; }, kWaitMs));
    service_->fail("consultaMetas/9");
    state->seleccionaSucursal(QStringLiteral("9"));
    // Waits until the request that is meant to fail has reached the service; scripting the good
    // answer sooner would let it succeed.
    QVERIFY(QTest::qWaitFor([&] { return service_->actions("consultaMetas").size() == 2; }, kWaitMs));
    service_->answer("consultaMetas/9", FakeService::goals(1, 2, 3));
    service_->answer("consultaPuntos/9", FakeService::points({{"Nueve", 5, 0}}));
    state->build();
    QVERIFY(QTest::qWaitFor([&] { return state->metasSucursal->meta_base == 1; }, kWaitMs));
    QVERIFY(QTest::qWaitFor([&] { return !state->listaOperadores.isEmpty() &&
                                         state->listaOperadores[0].nombre_operador == "Nueve"; }, kWaitMs));
    // Coloured by branch 9's goals, not branch 7's.
    QCOMPARE(*state->listaOperadores[0].colorBarra, state->colorMetaIdeal);
  }

  void branchProblemsAreReportedInSpanish_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QByteArray>("branches");
    QTest::addColumn<QString>("message");
    // A stored code is used without being looked up in the list, so this one fails only when it
    // has to become a number.
    QTest::newRow("code not a number") << "Centro" << QByteArray(FakeService::branches({{"1", "A"}}).dump().c_str())
                                       << "Error: El código de sucursal \"Centro\" no es un número entero";
    QTest::newRow("empty list") << QString() << QByteArray(FakeService::branches({}).dump().c_str())
                                << "Error: El servicio no devolvió ninguna sucursal con código";
    QTest::newRow("no branch with a code") << QString() << QByteArray(json{{"sucursales", {{{"nombre_sucursal", "A"}}}}}.dump().c_str())
                                           << "Error: El servicio no devolvió ninguna sucursal con código";
  }

  void branchProblemsAreReportedInSpanish() {
    QFETCH(QString, stored);
    QFETCH(QByteArray, branches);
    QFETCH(QString, message);
    service_->answer("comboSucursales", json::parse(branches.toStdString()));
    if (!stored.isEmpty()) store().setValue("sucursalFiltro", stored);
    auto state = started();
    Messages messages(*state);
    QVERIFY(QTest::qWaitFor([&] { return messages.spy.count() == 1; }, kWaitMs));
    QCOMPARE(messages.texts(), QStringList{message});
    // Without a usable branch no goals are requested, and since the goals are what ends the
    // loading view, it stays.
    QVERIFY(state->cargando);
    QVERIFY(service_->actions("consultaMetas").empty());
  }

  void pointsWithoutGoalsStayUncoloured() {
    consultaOperadoresState state(kNoTicks);
    Messages messages(state);
    service_->answer("consultaPuntos", FakeService::points({{"Ana", 1, 1}}));
    // Set by hand because initState is not called here; without a branch, consultaPuntos would
    // send nothing.
    state.setState([&] { state.sucursalSeleccionada = QStringLiteral("7"); });
    state.consultaPuntos();
    QVERIFY(QTest::qWaitFor([&] { return !state.consultando; }, kWaitMs));
    QCOMPARE(state.listaOperadores.size(), 1);
    QVERIFY(!state.listaOperadores[0].colorBarra);
    QVERIFY(state.cargando);
    QCOMPARE(messages.spy.count(), 0);
  }

  void unsendableLevelsAreWarnedAbout_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("branch");
    QTest::addColumn<QString>("message");
    // Twenty digits, while the largest signed 64-bit number, 9223372036854775807, has nineteen.
    // Each row has just one bad value, so the warning can only be about that one.
    QTest::newRow("beyond 64 bits") << "99999999999999999999" << "7"
                                    << "Aviso: El límite \"99999999999999999999\" no es un número entero que se pueda guardar";
    QTest::newRow("branch not a number") << "100" << "Centro"
                                         << "Aviso: El código de sucursal \"Centro\" no es un número entero";
  }

  void unsendableLevelsAreWarnedAbout() {
    QFETCH(QString, first);
    QFETCH(QString, branch);
    QFETCH(QString, message);
    consultaOperadoresState state(kNoTicks);
    Messages messages(state);
    // Puts in place what answers from the service would otherwise bring, as this state is never
    // started.
    state.setState([&] {
      state.sucursalSeleccionada = branch;
      state.metasSucursal = metas{1, 2, 3};
      state.controlPrimerLimite = std::make_unique<TextController>(first);
      state.controlSegundoLimite = std::make_unique<TextController>(QStringLiteral("2"));
      state.controlTercerLimite = std::make_unique<TextController>(QStringLiteral("3"));
    });
    state.guardar();
    // Checked without waiting: guardar refuses before it sends anything, within the call itself.
    QCOMPARE(messages.texts(), QStringList{message});
    QVERIFY(!state.guardando);
    // Gives a request that should not exist time to reach the service before the check for none.
    QTest::qWait(100);
    QVERIFY(service_->actions().empty());
  }

  void noSaveBeforeTheSelectedBranchsGoalsArrive() {
    standardAnswers();
    service_->fail("consultaMetas/9");
    auto state = started();
    QVERIFY(QTest::qWaitFor([&] { return !state->cargando && !state->consultando; }, kWaitMs));
    // Built once the first load is over, so the single message awaited below is the failure of
    // branch 9's goals.
    Messages messages(*state);
    state->seleccionaSucursal(QStringLiteral("9"));
    QVERIFY(QTest::qWaitFor([&] { return messages.spy.count() == 1; }, kWaitMs));  // the goals failed
    // Branch 9 is selected but its goals never came, so saving now could send branch 7's levels
    // under branch 9.
    state->guardar();
    QCOMPARE(messages.texts().constLast(),
             QStringLiteral("Aviso: Las metas de la sucursal seleccionada aún no se han cargado"));
    QTest::qWait(100);
    QVERIFY(service_->actions("guardaMetas").empty());
  }

  void aSaveForABranchNoLongerSelectedLeavesItsGoals() {
    standardAnswers();
    service_->answer("consultaMetas/9", FakeService::goals(10, 20, 30));
    // Holds the confirmation long enough for the branch to change while the save is on its way.
    service_->answer("guardaMetas", json{{"guardado", true}}, 600ms);
    auto state = started();
    QVERIFY(QTest::qWaitFor([&] { return !state->cargando && !state->consultando; }, kWaitMs));
    QSignalSpy saved(state.get(), &consultaOperadoresState::goalsSaved);
    state->controlPrimerLimite->setText(QStringLiteral("555"));
    state->guardar();
    state->seleccionaSucursal(QStringLiteral("9"));
    QVERIFY(saved.wait(kWaitMs));
    QVERIFY(QTest::qWaitFor([&] { return !state->consultando && state->metasSucursal->meta_base == 10; }, kWaitMs));
    // Branch 9's base of 10 minus one. Had the late confirmation been applied to the current
    // branch, the saved 555 would show here instead.
    QCOMPARE(state->bandasMetas[0].start, 9);
    QCOMPARE(service_->actions("guardaMetas")[0]["base"].get<int>(), 555);
  }

  void pointsWithoutABranchSendNothing() {
    consultaOperadoresState state(kNoTicks);
    state.consultaPuntos();
    // Checked straight after the call: without a branch the request is not even marked as begun.
    QVERIFY(!state.consultando);
    QTest::qWait(100);
    QVERIFY(service_->actions().empty());
  }
};

// Built before main runs, and so before init first opens the settings store.
static const PrivateConfigFolder config;
// Supplies this program's own main. The test class is defined in a source file, so the moc output
// has to be included after it for its slots and meta-object to be compiled in.
LUMEDRA_TEST_GUILESS_MAIN(StateTest)

#include "state_test.moc"
