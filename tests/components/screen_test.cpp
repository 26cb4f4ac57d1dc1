/*
 * Drives the dashboard screen in a real window with synthesized clicks and key presses, and checks
 * both what the widgets show and which requests reached the scripted service. A fresh
 * ScreenFixture per test scripts default answers; a test replaces them or makes them fail before
 * open, because opening the screen starts the requests. After an action, the tests wait for the
 * request count to rise and then for waitIdle, which by itself returns at once if the state is
 * still idle. The counts are totals since the fixture was built, so what opening the screen asked
 * for is included.
 */
#include "components/consultaOperadores.h"
#include "screen_fixture.h"
#include "support/private_config.h"
#include "ui/accessibility/accessible_widgets.h"
#include "ui/dropdown_menu.h"
#include "ui/dropdown_selector.h"
#include "ui/radio_option_row.h"
#include "ui/round_icon_button.h"
#include "ui/stacked_bar_chart.h"

#include <QAccessible>
#include <QLabel>

using json = nlohmann::json;

class ScreenTest : public QObject {
  Q_OBJECT

  std::unique_ptr<ScreenFixture> f_;

  // Matches the row's text exactly and gives null when no row has it, so callers pass only texts
  // the screen shows.
  ui::RadioOptionRow* option(const QString& text) const {
    for (auto* row : f_->screen->filterOptions()) {
      if (row->text() == text) return row;
    }
    return nullptr;
  }

  // Picks an entry the way a user does. The menu must be open before its entry is located, and
  // entryRect is used directly as window coordinates, without the conversion that rows need.
  void chooseEntry(int index) {
    f_->click(*f_->screen->selector());
    QVERIFY(f_->screen->selector()->isMenuOpen());
    ui::DropdownMenu* menu = f_->screen->selector()->menu();
    widgettest::clickAt(*f_->window, menu->entryRect(index).center());
  }

  // F5's action, once its points request has been answered.
  void refreshAndWait() {
    // Taken before the trigger, so the wait is for exactly one more request, however many the test
    // has already caused.
    const std::size_t before = f_->service->actions("consultaPuntos").size();
    f_->screen->refreshAction()->trigger();
    QVERIFY(QTest::qWaitFor([&] { return f_->service->actions("consultaPuntos").size() == before + 1; },
                            ScreenFixture::kWaitMs));
    QVERIFY(f_->waitIdle());
  }

  // "title: message" of each open alert, oldest first.
  QStringList openAlerts() const {
    QStringList alerts;
    for (const auto* alert : f_->alerts()) alerts.append(alert->title() + ": " + alert->message());
    return alerts;
  }

 private slots:
  void init() { f_ = std::make_unique<ScreenFixture>(); }
  // Destroying the fixture here waits for a points request still in flight, so nothing of this
  // test's window is left when the next fixture clears the settings and starts its own service.
  void cleanup() { f_.reset(); }

  void loadingViewUntilTheGoalsArrive() {
    // The delay keeps the loading view up long enough to be checked; open is told not to wait, or
    // it would return only after the goals had replaced that view.
    f_->service->answer("consultaMetas", FakeService::goals(100, 200, 300), std::chrono::milliseconds(700));
    f_->open({1100, 700}, false);
    QVERIFY(f_->screen->loadingView()->isVisible());
    QVERIFY(!f_->screen->mainView()->isVisible());
    widgettest::saveScreenshot(*f_->window, "screen-loading");
    QVERIFY(QTest::qWaitFor([&] { return f_->screen->mainView()->isVisible(); }, ScreenFixture::kWaitMs));
    QVERIFY(f_->waitIdle());
  }

  // Where the service offers it, each bar says its change after its value,
  // and screen readers hear it after the figures.
  void barsShowTheirChangeSinceThePreviousPeriod() {
    f_->service->offerExtensions("consultaHistorial");
    // Ana goes from 120 to 150, so 30 more, and 30/120 is 25 %. Luis has no earlier figure and is
    // marked as new. The total is 150 + 20 = 170 against 120, so 50 more, and 50/120 rounds to 42
    // %.
    f_->service->answer("consultaHistorial",
                        FakeService::history("7", "Todos", {{"Ana", 150, 120.0}, {" Luis ", 20, nullptr}}));
    ui::installAccessibleWidgets();
    f_->open();
    // open waits only for the goals and the points; the comparison has its own flag and is waited
    // for separately.
    QVERIFY(QTest::qWaitFor([&] { return f_->screen->state().comparacionMostrada(); }, ScreenFixture::kWaitMs));
    QCoreApplication::processEvents();
    const auto& model = f_->screen->chart()->model();
    QCOMPARE(model.points[0].note, QStringLiteral("▲ 30 (+25 %)"));
    QCOMPARE(model.points[1].note, QStringLiteral("nuevo"));
    QCOMPARE(model.title, QStringLiteral("Puntos de Reparto · Total 170 ▲ 50 (+42 %)"));
    f_->screen->chart()->finishAppearance();
    QAccessibleInterface* chart = QAccessible::queryAccessibleInterface(f_->screen->chart());
    QVERIFY(chart->child(2)->text(QAccessible::Description).endsWith(QStringLiteral(", ▲ 30 (+25 %)")));
    widgettest::saveScreenshot(*f_->window, "screen-comparison");
  }

  void mainViewShowsTheState() {
    // Three branches go in and two entries come out: the padded code and name are trimmed, the
    // branch without a code is dropped, and the one without a name stays with an empty label.
    f_->service->answer("comboSucursales",
                        json{{"sucursales", {{{"sucursal", " 7 "}, {"nombre_sucursal", " Centro "}},
                                             {{"nombre_sucursal", "Sin código"}},
                                             {{"sucursal", "9"}}}}});
    f_->open();
    const auto entries = f_->screen->selector()->entries();
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[0].value, QStringLiteral("7"));
    QCOMPARE(entries[0].label, QStringLiteral("Centro"));
    QCOMPARE(entries[1].label, QString());
    QCOMPARE(f_->screen->selector()->selectedLabel(), QStringLiteral("Centro"));
    QVERIFY(option("Todos")->isChecked());
    QVERIFY(!option("Local")->isChecked());
    QCOMPARE(f_->screen->versionLabel()->text(), QStringLiteral("Versión 1.0.2"));
    QVERIFY(f_->screen->updatedLabel()->text().startsWith(QStringLiteral("Actualizado ")));
    const auto& model = f_->screen->chart()->model();
    QCOMPARE(model.title, QStringLiteral("Puntos de Reparto"));
    QCOMPARE(model.points.size(), size_t(2));
    QCOMPARE(model.points[1].category, QStringLiteral("Luis"));
    QCOMPARE(model.bands.size(), size_t(3));
    // The first band starts one below the base goal: 1500 - 1.
    QCOMPARE(model.bands[0].start, 1499.0);
    f_->screen->chart()->finishAppearance();
    widgettest::saveScreenshot(*f_->window, "screen-main");
  }

  void chartAreaFollowsTheWindowHeight() {
    f_->open({1100, 700});
    // Not a fixed margin: a window height of 700 gives 600, which is 100 less, while 400 gives
    // 330, only 70 less.
    QCOMPARE(f_->screen->chart()->height(), 600);
    QCOMPARE(consultaOperadores::chartAreaHeight(400), 330);
  }

  void choosingABranchShowsItAtOnceAndFetchesItsGoals() {
    f_->open();
    chooseEntry(1);
    // The state changes within the click itself, so no wait is needed here; the selector's label
    // follows with a later render and gets up to a second.
    QCOMPARE(f_->screen->state().sucursalSeleccionada, QStringLiteral("9"));
    QVERIFY(QTest::qWaitFor([&] { return f_->screen->selector()->selectedLabel() == "Norte"; }, 1000));
    // Two in all: one from opening the screen and one for the branch just chosen.
    QVERIFY(QTest::qWaitFor([&] { return f_->service->actions("consultaMetas").size() == 2; },
                            ScreenFixture::kWaitMs));
    QVERIFY(f_->waitIdle());
    chooseEntry(1);  // the same entry again fetches again
    QVERIFY(QTest::qWaitFor([&] { return f_->service->actions("consultaMetas").size() == 3; },
                            ScreenFixture::kWaitMs));
    QVERIFY(f_->waitIdle());
  }

  void openSelectorLooksRight() {
    f_->open();
    f_->click(*f_->screen->selector());
    QVERIFY(f_->screen->selector()->isMenuOpen());
    widgettest::saveScreenshot(*f_->window, "screen-selector-open");
    f_->key(Qt::Key_Escape);
    QVERIFY(!f_->screen->selector()->isMenuOpen());
    // Escape closes the menu without choosing, so the only goals request is still the one from
    // opening.
    QCOMPARE(f_->service->actions("consultaMetas").size(), size_t(1));
  }

  // The two parts of a row differ only for the option already selected: its radio sends nothing,
  // while the rest of the row fetches again.
  void filterRadioAndRow_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("onRadio");
    QTest::addColumn<bool>("fetches");
    QTest::newRow("radio of another option") << "Local" << true << true;
    QTest::newRow("row of another option") << "Foráneo" << false << true;
    QTest::newRow("radio of the selected option") << "Todos" << true << false;
    QTest::newRow("row of the selected option") << "Todos" << false << true;
  }

  void filterRadioAndRow() {
    QFETCH(QString, text);
    QFETCH(bool, onRadio);
    QFETCH(bool, fetches);
    f_->open();
    ui::RadioOptionRow* row = option(text);
    // Five pixels from the right edge, at half height, lands on the row but away from its radio.
    const QPoint where = onRadio ? row->radioRect().center() : QPoint(row->width() - 5, row->height() / 2);
    widgettest::clickAt(*f_->window, widgettest::inWindow(*row, where));
    QCOMPARE(f_->screen->state().filtroTipo, text);
    // When nothing should be fetched there is no event to wait for, so a fixed pause gives an
    // unwanted request time to show up in the count.
    QTest::qWait(300);
    QVERIFY(f_->waitIdle());
    QCOMPARE(f_->service->actions("consultaPuntos").size(), size_t(fetches ? 2 : 1));
    QCOMPARE(option(text)->isChecked(), true);
  }

  void emptyBranchListDisablesTheSelector() {
    // Set after the fixture has cleared the settings and before open reads them. With a stored
    // branch the filters still fetch points, although the empty list leaves the selector disabled
    // and without a label.
    AppTheme::initialize()->setValue("sucursalFiltro", "7");
    f_->service->answer("comboSucursales", FakeService::branches({}));
    f_->open();
    QVERIFY(!f_->screen->selector()->isEnabled());
    QCOMPARE(f_->screen->selector()->selectedLabel(), QString());
    f_->click(*option("Local"));
    QVERIFY(QTest::qWaitFor([&] { return f_->service->actions("consultaPuntos").size() == 2; },
                            ScreenFixture::kWaitMs));
  }

  void keyboardReachesEveryControl() {
    f_->open();
    QCOMPARE(QApplication::focusWidget(), f_->screen->selector());
    ui::StackedBarChart* chart = f_->screen->chart();
    const QList<QWidget*> order = {option("Local"), option("Foráneo"), option("Todos"),
                                   f_->screen->goalsButton(), chart};
    for (QWidget* next : order) {
      f_->key(Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), next);
    }
    // On the chart, the arrows pick a legend entry and Space toggles its series.
    f_->key(Qt::Key_Right);
    f_->key(Qt::Key_Space);
    QVERIFY(chart->isSeriesVisible(0) && !chart->isSeriesVisible(1));
    chart->finishAppearance();  // the bars in the screenshot
    widgettest::saveScreenshot(*f_->window, "screen-chart-keyboard-focus");
    f_->key(Qt::Key_F5);  // refreshes from the chart too
    QVERIFY(QTest::qWaitFor([&] { return f_->service->actions("consultaPuntos").size() == 2; },
                            ScreenFixture::kWaitMs));
    QVERIFY(f_->waitIdle());
    QVERIFY(!chart->isSeriesVisible(1));  // new figures keep the legend's choice
    f_->key(Qt::Key_Backtab);
    f_->key(Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), option("Todos"));
    f_->key(Qt::Key_Space);  // on "Todos", already selected: fetches again
    QVERIFY(QTest::qWaitFor([&] { return f_->service->actions("consultaPuntos").size() == 3; },
                            ScreenFixture::kWaitMs));
    QVERIFY(f_->waitIdle());
    f_->key(Qt::Key_F5);
    QVERIFY(QTest::qWaitFor([&] { return f_->service->actions("consultaPuntos").size() == 4; },
                            ScreenFixture::kWaitMs));
  }

  // F5 while a refresh is on its way sends nothing more; the answer on its
  // way is the refresh. Once it has landed, F5 asks again.
  void refreshKeyWaitsForTheRequestOnItsWay_data() {
    QTest::addColumn<QString>("held");
    QTest::addColumn<bool>("afterBranchChoice");
    QTest::newRow("points on their way") << "consultaPuntos" << false;
    QTest::newRow("goals of a new branch on their way") << "consultaMetas" << true;
  }

  void refreshKeyWaitsForTheRequestOnItsWay() {
    QFETCH(QString, held);
    QFETCH(bool, afterBranchChoice);
    const std::string action = held.toStdString();
    f_->open();
    // Scripted after open, so that only the requests below are slow. Both answers are held because
    // a branch choice fetches goals first and then points.
    f_->service->answer("consultaMetas", FakeService::goals(1500, 3000, 4500), std::chrono::milliseconds(1500));
    // One operator instead of the fixture's two, so the size of the chart's list tells when this
    // answer has landed.
    f_->service->answer("consultaPuntos", FakeService::points({{"Ana", 150, 60}}), std::chrono::milliseconds(1500));
    const std::size_t before = f_->service->actions(action).size();
    if (afterBranchChoice) chooseEntry(1);
    else f_->key(Qt::Key_F5);
    // The request must have reached the service before F5 is pressed, or the presses would not
    // fall in the time it is on its way.
    QVERIFY(QTest::qWaitFor([&] { return f_->service->actions(action).size() == before + 1; },
                            ScreenFixture::kWaitMs));
    f_->key(Qt::Key_F5);
    f_->key(Qt::Key_F5);
    // The held answer brings a list of one.
    QVERIFY(QTest::qWaitFor([&] { return f_->screen->chart()->model().points.size() == 1; },
                            ScreenFixture::kWaitMs));
    QVERIFY(f_->waitIdle());
    QCOMPARE(f_->service->actions(action).size(), before + 1);
    // Counted anew, since the earlier count may have been of goals requests.
    const std::size_t points = f_->service->actions("consultaPuntos").size();
    f_->key(Qt::Key_F5);
    QVERIFY(QTest::qWaitFor([&] { return f_->service->actions("consultaPuntos").size() == points + 1; },
                            ScreenFixture::kWaitMs));
    QVERIFY(f_->waitIdle());
  }

  void failuresOpenTheErrorAlert() {
    f_->service->fail("consultaPuntos");
    // Does not wait for idle, as the alert itself is the event to wait for.
    f_->open({1100, 700}, false);
    QVERIFY(QTest::qWaitFor([&] { return !f_->alerts().isEmpty(); }, ScreenFixture::kWaitMs));
    ui::AlertDialog* alert = f_->alerts().constFirst();
    QCOMPARE(alert->title(), QStringLiteral("Error"));
    QCOMPARE(alert->message(), QStringLiteral("Error de conexión"));
    QCOMPARE(alert->actionButton()->text(), QStringLiteral("Aceptar"));
    widgettest::saveScreenshot(*f_->window, "screen-error");
    f_->click(*alert->actionButton());
    QVERIFY(f_->alerts().isEmpty());
  }

  // An outage fails every refresh the same way: one alert per text while it
  // is open, not one per refresh.
  void repeatedFailureKeepsOneErrorAlert() {
    f_->service->fail("consultaPuntos");
    f_->open({1100, 700}, false);
    QVERIFY(QTest::qWaitFor([&] { return f_->alerts().size() == 1; }, ScreenFixture::kWaitMs));
    const QString outage = QStringLiteral("Error: Error de conexión");
    refreshAndWait();
    QCOMPARE(openAlerts(), QStringList{outage});

    // Valid JSON without the expected list fails with a different text, so it opens a second alert
    // beside the first.
    f_->service->answer("consultaPuntos", json{{"resultados", 1}});
    refreshAndWait();
    const QString unreadable = QStringLiteral("Error: La respuesta no trae la lista \"operadores\"");
    QCOMPARE(openAlerts(), (QStringList{outage, unreadable}));

    f_->key(Qt::Key_Escape);  // closes the newest
    QCOMPARE(openAlerts(), QStringList{outage});
    // A text is held back only while its own alert is open: this one was closed with Escape, so
    // the same failure shows it again.
    refreshAndWait();
    QCOMPARE(openAlerts(), (QStringList{outage, unreadable}));

    // The list is asked for again before each click, because the first click closes the alert that
    // was last in it.
    f_->click(*f_->alerts().constLast()->actionButton());
    f_->click(*f_->alerts().constLast()->actionButton());
    QVERIFY(f_->alerts().isEmpty());
    f_->service->fail("consultaPuntos");
    refreshAndWait();
    QCOMPARE(openAlerts(), QStringList{outage});
  }
};

// Built during static initialisation, before main and so before any fixture touches the settings;
// being defined ahead of the registration, it also outlives it.
static const PrivateConfigFolder config;
static widgettest::Registration<ScreenTest> registration;

#include "screen_test.moc"
