// The dashboard as a screen reader finds it: every control named as it is
// labelled on screen, and the chart's rows saying which goal each bar reached.

#include "components/goals_editor.h"
#include "screen_fixture.h"
#include "ui/accessibility/accessible_widgets.h"
#include "ui/bottom_panel.h"
#include "ui/circular_progress.h"
#include "ui/dropdown_selector.h"
#include "ui/round_icon_button.h"
#include "ui/stacked_bar_chart.h"

#include <QAccessible>
#include <QLineEdit>

// Names, roles and values are read through QAccessible, the interface Qt offers to assistive
// tools, and not from the widgets' own properties.
class ScreenAccessibilityTest : public QObject {
  Q_OBJECT

  std::unique_ptr<ScreenFixture> f_;

  // The object must have an accessible interface, since the one found is used directly.
  static QString nameOf(QObject* object) {
    return QAccessible::queryAccessibleInterface(object)->text(QAccessible::Name);
  }

 private slots:
  // Runs once, before the first fixture creates its widgets. Qt keeps the interface it first made
  // for an object, so installing these later would not change widgets already queried.
  void initTestCase() { ui::installAccessibleWidgets(); }
  void init() { f_ = std::make_unique<ScreenFixture>(); }
  void cleanup() { f_.reset(); }

  void loadingIndicatorSaysSo() {
    // The delayed answer keeps the dashboard loading long enough for the indicator to be queried.
    f_->service->answer("consultaMetas", FakeService::goals(100, 200, 300), std::chrono::milliseconds(500));
    f_->open({1100, 700}, false);
    auto* progress = f_->screen->loadingView()->findChild<ui::CircularProgress*>();
    QCOMPARE(nameOf(progress), QStringLiteral("Cargando"));
    // Lets the delayed answer come in before the fixture is destroyed.
    QVERIFY(f_->waitIdle());
  }

  void controlsAreNamedAsTheyAreLabelled() {
    f_->open();
    QAccessibleInterface* selector = QAccessible::queryAccessibleInterface(f_->screen->selector());
    QCOMPARE(selector->role(), QAccessible::ComboBox);
    QCOMPARE(selector->text(QAccessible::Name), QStringLiteral("Sucursal"));
    // The name says what the control is for and the value what is chosen in it, so the branch must
    // not appear as the name.
    QCOMPARE(selector->text(QAccessible::Value), QStringLiteral("Centro"));
    QCOMPARE(nameOf(f_->screen->goalsButton()), QStringLiteral("Configurar metas"));
    QCOMPARE(nameOf(f_->screen->chart()), QStringLiteral("Puntos de Reparto"));
    QCOMPARE(f_->screen->selector()->focusHighlightColor(), QColor(Qt::white));
  }

  // Each figure is matched with the goals on its own: with 100, 200 and 300, a real 150 reaches
  // the first and a projected 210 the second. In the last row, 20 and 30 both stay under 100.
  void chartRowsSayTheGoalReached() {
    f_->service->answer("consultaMetas", FakeService::goals(100, 200, 300));
    f_->open();
    QAccessibleInterface* chart = QAccessible::queryAccessibleInterface(f_->screen->chart());
    QCOMPARE(chart->childCount(), 4);
    QCOMPARE(chart->child(2)->text(QAccessible::Name), QStringLiteral("Ana"));
    QCOMPARE(chart->child(2)->text(QAccessible::Description),
             QStringLiteral("Puntos Reales 150 (meta base), Puntos Proyectados 210 (meta óptima)"));
    QCOMPARE(chart->child(3)->text(QAccessible::Description),
             QStringLiteral("Puntos Reales 20 (debajo de meta base), Puntos Proyectados 30 (debajo de meta base)"));
  }

  void goalsPanelIsADialogWithNamedFields() {
    f_->open();
    (void)f_->screen->configuraMetas();
    QAccessibleInterface* panel = QAccessible::queryAccessibleInterface(f_->screen->goalsPanel());
    QCOMPARE(panel->role(), QAccessible::Dialog);
    QCOMPARE(panel->text(QAccessible::Name), QStringLiteral("Configura metas"));
    GoalsEditor* editor = f_->screen->goalsEditor();
    const QStringList labels = {"Primer Limite", "Segundo Limite", "Tercer Limite"};
    // The label and the field are separate on screen, so each field must carry its label's text as
    // its own name, and its value must follow what it shows.
    for (int row = 0; row < 3; ++row) {
      QAccessibleInterface* field = QAccessible::queryAccessibleInterface(editor->field(row));
      QCOMPARE(field->role(), QAccessible::EditableText);
      QCOMPARE(field->text(QAccessible::Name), labels[row]);
      QCOMPARE(field->text(QAccessible::Value), editor->field(row)->text());
    }
    // Focus starts on the first field, so that is where a keyboard or screen reader user begins.
    QCOMPARE(QApplication::focusWidget(), editor->field(0));
  }
};

static widgettest::Registration<ScreenAccessibilityTest> registration;

#include "screen_accessibility_test.moc"
