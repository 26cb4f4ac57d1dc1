// The wall on screen: the "Modo pared" panel, the header that replaces the
// toolbar, the keys, the hidden cursor, and an outage that opens no dialog.

#include "components/wall_header.h"
#include "components/wall_panel.h"
#include "screen_fixture.h"
#include "support/stdout_capture.h"
#include "ui/alert_banner.h"
#include "ui/dropdown_selector.h"
#include "ui/round_icon_button.h"
#include "ui/stacked_bar_chart.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

using namespace std::chrono_literals;

// Each test works on a fixture of its own. Stored preferences have to be written before
// f_->open(), since that is when the screen decides whether to start a wall; the panel helpers
// come after it.
class WallScreenTest : public QObject {
  Q_OBJECT

  std::unique_ptr<ScreenFixture> f_;

  // Gives the panel's content, or null when it has not risen within 2 s. The lowest pixel row of a
  // window 700 high is 699, hence the minus one in the test for having arrived.
  WallPanel* openPanel() {
    (void)f_->screen->abreModoPared();
    ui::BottomPanel* panel = f_->screen->wallPanel();
    // Clicks go where the buttons are once the panel has risen.
    const bool risen = QTest::qWaitFor(
        [&] { return panel->panelRect().bottom() <= f_->window->height() - 1; }, 2000);
    return risen ? f_->screen->wallPanelContent() : nullptr;
  }

  // Both branches under "Local" and "Todos": four views.
  void startFourViews() {
    WallPanel* panel = openPanel();
    panel->branchBox(1)->setChecked(true);
    panel->filterBox(0)->setChecked(true);
    f_->click(*panel->startButton());
    QVERIFY(f_->screen->wall());
    QVERIFY(waitForPlace(QStringLiteral("1/4")));
  }

  // Polls while events keep running, since a view changes only after its data has been answered.
  // Returning a bool lets the caller's QVERIFY report the line that failed.
  bool waitForPlace(const QString& place) {
    return QTest::qWaitFor([&] { return header()->placeLabel()->text() == place; }, ScreenFixture::kWaitMs);
  }

  WallHeader* header() const { return f_->screen->wallHeader(); }

  // Once the layouts have followed the last texts and the bars have grown.
  void screenshot(const QString& name) {
    f_->screen->chart()->finishAppearance();
    // qWait runs the event loop while it waits, so pending layout and paint events are handled
    // before the picture is taken.
    QTest::qWait(50);
    widgettest::saveScreenshot(*f_->window, name);
  }
  QSettings& store() const { return *AppTheme::initialize(); }

 private slots:
  void init() { f_ = std::make_unique<ScreenFixture>(); }
  // Runs after a failed test too, so the window and its wall are gone before the next fixture is
  // built.
  void cleanup() { f_.reset(); }

  void panelListsTheBranchesWithTheCurrentChoices() {
    f_->open();
    WallPanel* panel = openPanel();
    QVERIFY(panel);
    QCOMPARE(f_->screen->wallPanel()->accessibleName(), QStringLiteral("Modo pared"));
    QCOMPARE(panel->branchBox(0)->text(), QStringLiteral("Centro"));
    QCOMPARE(panel->branchBox(1)->text(), QStringLiteral("Norte"));
    QVERIFY(panel->branchBox(0)->isChecked());  // the branch on screen
    QVERIFY(!panel->branchBox(1)->isChecked());
    QCOMPARE(panel->secondsField(0)->text(), QStringLiteral("30"));
    QCOMPARE(panel->secondsField(1)->text(), QStringLiteral("30"));
    const QStringList filters = {"Local", "Foráneo", "Todos"};
    for (int i = 0; i < 3; ++i) {
      QCOMPARE(panel->filterBox(i)->text(), filters[i]);
      QCOMPARE(panel->filterBox(i)->isChecked(), filters[i] == QStringLiteral("Todos"));
    }
    QCOMPARE(panel->startAtOpenBox()->text(), QStringLiteral("Iniciar en modo pared al abrir"));
    QVERIFY(!panel->startAtOpenBox()->isChecked());
    widgettest::saveScreenshot(*f_->window, QStringLiteral("wall-panel"));
    f_->click(*panel->cancelButton());
    // The panel goes away some time after the click, so its pointer is polled until it is null.
    // Only then is it certain that cancelling started no wall.
    QVERIFY(QTest::qWaitFor([&] { return !f_->screen->wallPanel(); }, ScreenFixture::kWaitMs));
    QVERIFY(!f_->screen->wall());
  }

  // Each row breaks one condition and keeps the others good. An empty field gets the same warning
  // as a number out of range.
  void startWarnsUntilTheChoiceHoldsUp_data() {
    QTest::addColumn<bool>("branchChecked");
    QTest::addColumn<bool>("filterChecked");
    QTest::addColumn<QString>("seconds");
    QTest::addColumn<QString>("warning");
    QTest::newRow("no branch") << false << true << "30" << "Marca al menos una sucursal y un filtro";
    QTest::newRow("no filter") << true << false << "30" << "Marca al menos una sucursal y un filtro";
    QTest::newRow("4 seconds") << true << true << "4" << "Los segundos de Centro deben ir de 5 a 1800";
    QTest::newRow("1801 seconds") << true << true << "1801" << "Los segundos de Centro deben ir de 5 a 1800";
    QTest::newRow("no seconds") << true << true << "" << "Los segundos de Centro deben ir de 5 a 1800";
  }

  void startWarnsUntilTheChoiceHoldsUp() {
    QFETCH(bool, branchChecked);
    QFETCH(bool, filterChecked);
    QFETCH(QString, seconds);
    QFETCH(QString, warning);
    f_->open();
    WallPanel* panel = openPanel();
    // Box 0 and filter 2 are the ones checked by default, so unchecking either leaves that group
    // with nothing chosen.
    panel->branchBox(0)->setChecked(branchChecked);
    panel->filterBox(2)->setChecked(filterChecked);
    panel->secondsField(0)->setText(seconds);
    f_->click(*panel->startButton());
    QCOMPARE(f_->alerts().size(), 1);
    QCOMPARE(f_->alerts().constFirst()->title(), QStringLiteral("Aviso"));
    QCOMPARE(f_->alerts().constFirst()->message(), warning);
    QVERIFY(!f_->screen->wall());
    // A refused start must not reach the store either, or the next opening would find a choice
    // that was never accepted.
    QVERIFY(!store().contains(WallChoice::kSucursalesKey));
  }

  void secondsTakeDigitsOnly() {
    f_->open();
    QLineEdit* field = openPanel()->secondsField(1);
    field->clear();
    field->setFocus();
    // Typed key by key, because setText() would put the text in without passing through the
    // field's input check. Of "a1-2x0" the letters and the minus sign are dropped, leaving 1, 2
    // and 0.
    QTest::keyClicks(field, QStringLiteral("a1-2x0"));
    QCOMPARE(field->text(), QStringLiteral("120"));
  }

  void theWallReplacesTheToolbarAndAnswersItsKeys() {
    f_->open();
    startFourViews();
    // Starting is what writes the choice: codes 7 and 9 with the 30 seconds left untouched. "Start
    // at open" is written as "false" rather than left out.
    QCOMPARE(store().value(WallChoice::kSucursalesKey).toString(),
             QStringLiteral(R"([{"sucursal":"7","segundos":30},{"sucursal":"9","segundos":30}])"));
    QCOMPARE(store().value(WallChoice::kFiltrosKey).toString(), QStringLiteral(R"(["Local","Todos"])"));
    QCOMPARE(store().value(WallChoice::kAlIniciarKey).toString(), QStringLiteral("false"));
    QVERIFY(!f_->screen->selector()->isVisible());
    QVERIFY(!f_->screen->goalsButton()->isVisible());
    QVERIFY(header()->isVisible());
    QCOMPARE(header()->titleLabel()->text(), QStringLiteral("Centro · Local"));
    QVERIFY(header()->timeLabel()->text().startsWith(QStringLiteral("Datos de las ")));
    QVERIFY(!header()->pauseLabel()->isVisible());
    QVERIFY(!header()->banner()->isVisible());
    // Typed as std::size_t because QCOMPARE wants the same type on both sides.
    QCOMPARE(f_->screen->chart()->model().points.size(), std::size_t{2});
    screenshot(QStringLiteral("wall"));

    f_->key(Qt::Key_Right);
    QVERIFY(waitForPlace(QStringLiteral("2/4")));
    QCOMPARE(header()->titleLabel()->text(), QStringLiteral("Centro · Todos"));
    f_->key(Qt::Key_Left);
    QVERIFY(waitForPlace(QStringLiteral("1/4")));
    // Going left from the first view wraps round to the last, so 1/4 becomes 4/4 and the title
    // moves to the second branch.
    f_->key(Qt::Key_Left);
    QVERIFY(waitForPlace(QStringLiteral("4/4")));
    QCOMPARE(header()->titleLabel()->text(), QStringLiteral("Norte · Todos"));
    // Space toggles: the first press pauses and shows the label, the second resumes and hides it.
    // Both are checked at once, with no wait between key and label.
    f_->key(Qt::Key_Space);
    QVERIFY(f_->screen->wall()->paused());
    QVERIFY(header()->pauseLabel()->isVisible());
    QCOMPARE(header()->pauseLabel()->text(), QStringLiteral("En pausa"));
    f_->key(Qt::Key_Space);
    QVERIFY(!header()->pauseLabel()->isVisible());

    f_->key(Qt::Key_Escape);
    QVERIFY(!f_->screen->wall());
    QVERIFY(!header()->isVisible());
    QVERIFY(f_->screen->selector()->isVisible());
    // The wall was last on "Norte", code 9, and had passed through "Local". The toolbar's own
    // branch and filter must come back as they were, and neither may have been overwritten in the
    // store.
    QCOMPARE(f_->screen->state().sucursalSeleccionada, QStringLiteral("7"));
    QCOMPARE(f_->screen->state().filtroTipo, QStringLiteral("Todos"));
    QCOMPARE(store().value(QStringLiteral("sucursalFiltro")).toString(), QStringLiteral("7"));
    QVERIFY(!store().contains(QStringLiteral("filtro")));
  }

  // Where the service offers it, each view carries its own comparison.
  void theWallShowsTheComparisonWhereOffered() {
    f_->service->offerExtensions("consultaHistorial");
    // Ana has 150 points against 100 before, so her note reads 50 more, or 50 %. Luis has null for
    // the earlier period and is marked "nuevo" instead of being compared with zero.
    f_->service->answer("consultaHistorial/7",
                        FakeService::history("7", "Local", {{"Ana", 150, 100.0}, {" Luis ", 20, nullptr}}));
    f_->open();
    WallPanel* panel = openPanel();
    panel->filterBox(0)->setChecked(true);
    panel->filterBox(2)->setChecked(false);
    f_->click(*panel->startButton());
    QVERIFY(waitForPlace(QStringLiteral("1/1")));
    QCOMPARE(f_->screen->chart()->model().points[0].note, QStringLiteral("▲ 50 (+50 %)"));
    QCOMPARE(f_->screen->chart()->model().points[1].note, QStringLiteral("nuevo"));
  }

  void anOutageOnTheWallOpensNoDialog() {
    f_->open();
    StdoutCapture output;
    startFourViews();
    // Only the points fail; the wall already has a good chart from startFourViews(). F5 asks again
    // at once, so the test need not wait for the next turn.
    f_->service->fail("consultaPuntos", 503);
    f_->key(Qt::Key_F5);
    QVERIFY(QTest::qWaitFor([&] { return header()->banner()->isVisible(); }, ScreenFixture::kWaitMs));

    // The time in the middle of the banner changes from run to run, so only the text before and
    // after it is compared.
    QVERIFY(header()->banner()->text().startsWith(QStringLiteral("Sin conexión con el servicio · datos de las ")));
    QVERIFY(header()->banner()->text().endsWith(QStringLiteral(" · reintentando")));
    QCOMPARE(f_->screen->chart()->model().points.size(), std::size_t{2});  // the last good chart
    QVERIFY(f_->alerts().isEmpty());
    QVERIFY(output.text().contains("Error de conexión\n"));
    screenshot(QStringLiteral("wall-banner"));

    // No key is pressed after the service recovers: the banner has to go away through the wall's
    // own retry.
    f_->service->answer("consultaPuntos", FakeService::points({{"Ana", 150, 60}, {" Luis ", 20, 10}}));
    QVERIFY(QTest::qWaitFor([&] { return !header()->banner()->isVisible(); }, ScreenFixture::kWaitMs));
    QVERIFY(f_->alerts().isEmpty());
  }

  void theCursorHidesUntilTheMouseMoves() {
    f_->open();
    // Shortened before the wall starts, so that the cursor hides within the test's wait.
    f_->screen->idleCursor().setIdleTime(100ms);
    startFourViews();
    QVERIFY(QTest::qWaitFor([&] { return f_->screen->idleCursor().isHidden(); }, ScreenFixture::kWaitMs));
    // The override cursor belongs to the whole application, so a null one later on means that the
    // normal cursor is back everywhere.
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
    QTest::mouseMove(f_->window.get(), {50, 50});
    QVERIFY(!f_->screen->idleCursor().isHidden());
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(QTest::qWaitFor([&] { return f_->screen->idleCursor().isHidden(); }, ScreenFixture::kWaitMs));
    // Escape is pressed while the cursor is hidden. Leaving the wall has to undo the override, or
    // the dashboard would be left without a visible pointer.
    f_->key(Qt::Key_Escape);
    QVERIFY(!QGuiApplication::overrideCursor());
  }

  void aStoredWallStartsAtOpen() {
    store().setValue(WallChoice::kSucursalesKey, QStringLiteral(R"([{"sucursal":"9","segundos":60}])"));
    store().setValue(WallChoice::kFiltrosKey, QStringLiteral(R"(["Foráneo"])"));
    store().setValue(WallChoice::kAlIniciarKey, QStringLiteral("true"));
    f_->open({1100, 700}, false);
    // wall() is null until the wall has started, so it is tested before shown() is called on it.
    QVERIFY(QTest::qWaitFor([&] { return f_->screen->wall() && f_->screen->wall()->shown(); },
                            ScreenFixture::kWaitMs));
    QCOMPARE(header()->titleLabel()->text(), QStringLiteral("Norte · Foráneo"));
    QCOMPARE(header()->placeLabel()->text(), QStringLiteral("1/1"));
    // The toolbar's branch was never asked for: the wall asks for its own.
    for (const auto& request : f_->service->actions("consultaPuntos")) QCOMPARE(request.value("sucursal", ""), "9");
  }

  void aBrokenStoredWallStartsAsToday() {
    // 2 seconds is below the minimum of 5. The filters and the start at open are good, so the
    // refused branch list alone keeps the wall from starting and leaves the toolbar in place.
    store().setValue(WallChoice::kSucursalesKey, QStringLiteral(R"([{"sucursal":"9","segundos":2}])"));
    store().setValue(WallChoice::kFiltrosKey, QStringLiteral(R"(["Foráneo"])"));
    store().setValue(WallChoice::kAlIniciarKey, QStringLiteral("true"));
    StdoutCapture output;
    f_->open();
    QVERIFY(!f_->screen->wall());
    QVERIFY(f_->screen->selector()->isVisible());
    QVERIFY(output.text().contains("Preferencia \"paredSucursales\" ignorada"));
  }
};

static widgettest::Registration<WallScreenTest> registration;

#include "wall_screen_test.moc"
