/*
 * Drives the goals panel as a user would, by clicks and keys on the whole dashboard, against a
 * scripted service. A test scripts the answers it needs, opens the dashboard, gets the editor
 * through openEditor, edits with retype and presses a button. It then checks the result in up to
 * three places: the fields, the state behind the screen and the requests that the service
 * received. Saves finish asynchronously, so their outcome is waited for, not read at once.
 */
#include "components/goals_editor.h"
#include "screen_fixture.h"
#include "ui/flat_text_button.h"
#include "ui/round_icon_button.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>

using json = nlohmann::json;
using namespace std::chrono_literals;

class GoalsEditorTest : public QObject {
  Q_OBJECT

  std::unique_ptr<ScreenFixture> f_;

  // Gives null when the panel did not open or did not finish rising within two seconds, so callers
  // verify the pointer before using it. In a window 700 high, the panel has risen once its bottom
  // is at 699 or less.
  GoalsEditor* openEditor() {
    f_->click(*f_->screen->goalsButton());
    auto* panel = f_->screen->goalsPanel();
    if (!panel || !panel->isOpen()) return nullptr;
    // Clicks go where the buttons are once the panel has risen.
    const bool risen = QTest::qWaitFor(
        [&] { return panel->panelRect().bottom() <= f_->window->height() - 1; }, 2000);
    return risen ? f_->screen->goalsEditor() : nullptr;
  }

  QStringList texts(GoalsEditor* editor) const {
    return {editor->field(0)->text(), editor->field(1)->text(), editor->field(2)->text()};
  }

  // Goes through key events because setText would skip the handling of user edits, which is what
  // these tests are about. An empty text just leaves the field empty.
  void retype(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
  }

  // The pointer is tested first because there may be no panel at all; both cases count as closed.
  bool panelOpen() const { return f_->screen->goalsPanel() && f_->screen->goalsPanel()->isOpen(); }

 private slots:
  void init() { f_ = std::make_unique<ScreenFixture>(); }
  // A test that fails early can leave a save running, so the fixture is kept until guardando
  // drops, for 15 seconds at most. The result is ignored: the fixture goes either way.
  void cleanup() {
    if (f_) (void)QTest::qWaitFor([this] { return !f_->screen || !f_->screen->state().guardando; }, 15000);
    f_.reset();
  }

  void opensWithTheGoalsWritten_data() {
    QTest::addColumn<QList<int>>("goals");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("grouped") << QList<int>{1500, 3000, 4500} << QStringList{"1,500", "3,000", "4,500"};
    QTest::newRow("below a thousand") << QList<int>{800, 900, 999} << QStringList{"800", "900", "999"};
  }

  void opensWithTheGoalsWritten() {
    QFETCH(QList<int>, goals);
    QFETCH(QStringList, shown);
    // Scripted before the dashboard opens, so that its first request for goals already finds this
    // answer.
    f_->service->answer("consultaMetas", FakeService::goals(goals[0], goals[1], goals[2]));
    f_->open();
    GoalsEditor* editor = openEditor();
    QVERIFY(editor);
    QCOMPARE(texts(editor), shown);
    QCOMPARE(f_->screen->goalsButton()->toolTip(), QStringLiteral("Configurar metas"));
    QCOMPARE(QApplication::focusWidget(), editor->field(0));
    widgettest::saveScreenshot(*f_->window, "goals-editor");
  }

  // The fields are checked from first to third and the first empty one ends the check, so three
  // empty fields raise one alert, about the first.
  void emptyFieldsAreReportedInOrder_data() {
    QTest::addColumn<QList<int>>("emptied");
    QTest::addColumn<QString>("message");
    QTest::newRow("first") << QList<int>{0} << "Ingresa el primer limite";
    QTest::newRow("all three") << QList<int>{0, 1, 2} << "Ingresa el primer limite";
    QTest::newRow("second") << QList<int>{1} << "Ingresa el segundo limite";
    QTest::newRow("third") << QList<int>{2} << "Ingresa el tercer limite";
  }

  void emptyFieldsAreReportedInOrder() {
    QFETCH(QList<int>, emptied);
    QFETCH(QString, message);
    f_->open();
    GoalsEditor* editor = openEditor();
    QVERIFY(editor);
    for (int index : emptied) retype(editor->field(index), QString());
    f_->click(*editor->saveButton());
    QCOMPARE(f_->alerts().size(), 1);
    QCOMPARE(f_->alerts()[0]->title(), QStringLiteral("Aviso"));
    QCOMPARE(f_->alerts()[0]->message(), message);
    if (emptied.size() == 3) widgettest::saveScreenshot(*f_->window, "goals-editor-aviso");
    QVERIFY(panelOpen());
    // Leaves time for a request to arrive; checked at once, the list could be empty even if a save
    // had been sent.
    QTest::qWait(200);
    QVERIFY(f_->service->actions("guardaMetas").empty());
  }

  // Rejected characters are dropped and the digits around them kept. The loaded "1,500" with a 0
  // typed at its end becomes 15000, losing its comma on that first edit, and a pasted "2.500" is
  // read as 2500, not as a decimal.
  void onlyDigitsGetIn_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("expected");
    QTest::newRow("letters, minus and point") << "1a-2.3" << QString() << "123";
    QTest::newRow("grouped text after its first edit") << "0" << QString() << "15000";
    QTest::newRow("pasted with a point") << QString() << "2.500" << "2500";
  }

  void onlyDigitsGetIn() {
    QFETCH(QString, typed);
    QFETCH(QString, pasted);
    QFETCH(QString, expected);
    f_->open();
    GoalsEditor* editor = openEditor();
    QVERIFY(editor);
    QLineEdit* field = editor->field(0);  // shows "1,500"
    field->setFocus();
    // This row keeps the loaded text and types at its end; the others start from an emptied field.
    if (typed == "0") {
      field->end(false);
      QTest::keyClicks(field, typed);
    } else {
      field->selectAll();
      QTest::keyClick(field, Qt::Key_Backspace);
      QTest::keyClicks(field, typed);
      if (!pasted.isEmpty()) {
        QGuiApplication::clipboard()->setText(pasted);
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
      }
    }
    QCOMPARE(field->text(), expected);
    // The state's own control must hold the same filtered text as the field on screen.
    QCOMPARE(f_->screen->state().controlPrimerLimite->text(), expected);
  }

  // Levels are sent as numbers, so "1,500" goes out as 1500 and "0700" as 700. Zero and a
  // descending order are accepted.
  void savesTheTypedLevels_data() {
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QList<qint64>>("sent");
    QTest::newRow("as loaded") << QStringList() << QList<qint64>{1500, 3000, 4500};
    QTest::newRow("zero, descending, leading zeros")
        << QStringList{"0", "5000", "0700"} << QList<qint64>{0, 5000, 700};
  }

  void savesTheTypedLevels() {
    QFETCH(QStringList, typed);
    QFETCH(QList<qint64>, sent);
    f_->service->answer("guardaMetas", json{{"guardado", true}});
    f_->open();
    const auto coloursBefore = f_->screen->state().listaOperadores[0].colorBarra;
    GoalsEditor* editor = openEditor();
    QVERIFY(editor);
    for (int i = 0; i < typed.size(); ++i) retype(editor->field(i), typed[i]);
    f_->click(*editor->saveButton());
    QVERIFY(QTest::qWaitFor([&] { return !panelOpen(); }, ScreenFixture::kWaitMs));
    const auto saves = f_->service->actions("guardaMetas");
    QCOMPARE(saves.size(), size_t(1));
    QCOMPARE(saves[0]["sucursal"].get<qint64>(), 7);
    QCOMPARE((QList<qint64>{saves[0]["base"].get<qint64>(), saves[0]["optima"].get<qint64>(),
                            saves[0]["ideal"].get<qint64>()}),
             sent);
    // The bands follow the saved goals without a new request for points: a base of 0 starts its
    // band at -1, and an ideal of 700 ends its own at 701.
    const auto& bands = f_->screen->state().bandasMetas;
    QCOMPARE(bands[0].start, sent[0] - 1);
    QCOMPARE(bands[2].end, sent[2] + 1);
    QCOMPARE(f_->screen->state().metasSucursal->meta_optima, sent[1]);
    QCOMPARE(f_->screen->state().listaOperadores[0].colorBarra, coloursBefore);  // until the next points
    // A typed text is kept as written after the save, "0700" with its leading zero.
    if (!typed.isEmpty()) QCOMPARE(f_->screen->state().controlTercerLimite->text(), typed[2]);
  }

  void failedSaveKeepsThePanelAndTheGoals() {
    f_->service->fail("guardaMetas", 500);
    f_->open();
    GoalsEditor* editor = openEditor();
    QVERIFY(editor);
    retype(editor->field(0), "10");
    f_->click(*editor->saveButton());
    QVERIFY(QTest::qWaitFor([&] { return !f_->alerts().isEmpty(); }, ScreenFixture::kWaitMs));
    QCOMPARE(f_->alerts()[0]->title(), QStringLiteral("Error"));
    QCOMPARE(f_->alerts()[0]->message(), QStringLiteral("Error de conexión"));
    QVERIFY(panelOpen());
    QCOMPARE(editor->field(0)->text(), QStringLiteral("10"));
    // Still 1500 - 1, from the loaded goal: the 10 that was typed stays in the field and does not
    // reach the chart.
    QCOMPARE(f_->screen->state().bandasMetas[0].start, 1499);
    // The button must come back after a failure, or the save could not be tried again.
    QVERIFY(QTest::qWaitFor([&] { return editor->saveButton()->isEnabled(); }, 1000));
  }

  // The 800 ms delay holds the first save in flight. The second call goes straight to the state,
  // past the disabled button, so it is the state that has to ignore it, and a single request
  // arrives.
  void aSecondSaveWaitsForTheFirst() {
    f_->service->answer("guardaMetas", json{{"guardado", true}}, 800ms);
    f_->open();
    GoalsEditor* editor = openEditor();
    QVERIFY(editor);
    f_->click(*editor->saveButton());
    QVERIFY(QTest::qWaitFor([&] { return !editor->saveButton()->isEnabled(); }, 2000));
    f_->screen->state().guardar();  // as a second press or Enter would
    QVERIFY(QTest::qWaitFor([&] { return !panelOpen(); }, ScreenFixture::kWaitMs));
    QCOMPARE(f_->service->actions("guardaMetas").size(), size_t(1));
  }

  // Cancelar discards the edit and the loaded "3,000" returns, comma included. Esc only closes the
  // panel, so the unsaved "42" is there at the next opening.
  void cancelRestoresAndOtherClosingKeeps_data() {
    QTest::addColumn<bool>("cancel");
    QTest::newRow("Cancelar") << true;
    QTest::newRow("Esc") << false;
  }

  void cancelRestoresAndOtherClosingKeeps() {
    QFETCH(bool, cancel);
    f_->open();
    GoalsEditor* editor = openEditor();
    QVERIFY(editor);
    retype(editor->field(1), "42");
    if (cancel) {
      f_->click(*editor->cancelButton());
    } else {
      f_->key(Qt::Key_Escape);
    }
    QVERIFY(!panelOpen());
    // Finishes pending deletions, so that the closed panel is not still around when the editor is
    // opened again.
    widgettest::flushDeletions();
    editor = openEditor();
    QVERIFY(editor);
    QCOMPARE(editor->field(1)->text(), cancel ? QStringLiteral("3,000") : QStringLiteral("42"));
  }
};

static widgettest::Registration<GoalsEditorTest> registration;

#include "goals_editor_test.moc"
