// The chart's actions: its context menu from the mouse and the keyboard, and
// the same entries as accessible actions with their keys.

#include <QAccessible>
#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>

#include "chart_fixtures.h"
#include "ui/accessibility/accessible_widgets.h"
#include "ui/stacked_bar_chart.h"
#include "widget_test_support.h"

using namespace widgettest;

namespace {

// A window holding only a chart with one bar, focused and ready for keys. Tests add the actions
// they need, then open the menu by mouse, key or accessible action.
struct ChartWithActions {
  std::unique_ptr<QWidget> window = makeWindow({900, 500});
  // Has no parent until the layout takes it; from then on the window deletes it.
  ui::StackedBarChart* chart = new ui::StackedBarChart;

  ChartWithActions() {
    auto* layout = new QVBoxLayout(window.get());
    layout->addWidget(chart);
    ui::BarChartModel model = chart_fixtures::pointsChart();
    model.points = {chart_fixtures::element("Ana", 160, 40)};
    chart->setModel(model);
    showAndActivate(*window);
    chart->finishAppearance();
    // pressKey() sends to the window, which passes keys to the focused widget, so the chart needs
    // focus for the Menu key.
    chart->setFocus(Qt::TabFocusReason);
  }
  // Runs before the window and chart are destroyed. A failed check returns early from a test, and
  // a popup left open would go on taking input in the next one.
  ~ChartWithActions() {
    if (QMenu* menu = chart->contextMenu()) menu->close();
  }

  // The chart is the action's parent and deletes it, so callers may keep the pointer only while
  // the screen lives.
  QAction* add(const QString& text, const QKeySequence& shortcut = {}, bool enabled = true) {
    auto* action = new QAction(text, chart);
    action->setShortcut(shortcut);
    action->setEnabled(enabled);
    chart->addAction(action);
    return action;
  }

  void rightClick() {
    // Sent to the native window rather than to the chart, so that Qt finds the widget and derives
    // the context menu event as for a real click.
    QTest::mouseClick(window->windowHandle(), Qt::RightButton, Qt::NoModifier, centreInWindow(*chart));
  }

  // Qt keeps the interface in its own cache, so callers must not delete it.
  QAccessibleActionInterface* accessible() const {
    return QAccessible::queryAccessibleInterface(chart)->actionInterface();
  }
};

}  // namespace

class ChartActionsTest : public QObject {
  Q_OBJECT

 private slots:
  // QTest runs this before the first test, so the accessible classes are installed before
  // accessible() asks for an interface.
  void initTestCase() { ui::installAccessibleWidgets(); }

  void withoutActionsThereIsNoMenu() {
    ChartWithActions screen;
    screen.rightClick();
    pressKey(*screen.window, Qt::Key_Menu);
    QVERIFY(!screen.chart->contextMenu());
    QVERIFY(!screen.accessible()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
  }

  void menuShowsTheActionsAndRunsTheChosenOne() {
    ChartWithActions screen;
    QAction* copy = screen.add("Copiar");
    screen.add("Guardar", {}, false);
    screen.rightClick();
    QMenu* menu = screen.chart->contextMenu();
    QVERIFY(menu);
    QCOMPARE(menu->actions().size(), 2);
    // A disabled action stays in the menu, greyed out, whereas the accessible list leaves it out.
    QVERIFY(!menu->actions().at(1)->isEnabled());
    bool copied = false;
    QObject::connect(copy, &QAction::triggered, [&copied] { copied = true; });
    // The menu is a window of its own, so the click uses its coordinates. actionGeometry(copy)
    // finds the entry because the menu shows the same QAction object.
    clickAt(*menu, menu->actionGeometry(copy).center());
    QVERIFY(copied);
    QVERIFY(!screen.chart->contextMenu());
  }

  // Some platforms send a context menu event after the Menu key's press: the
  // menu already open stays as the user is using it.
  void theMenuKeyOpensOneMenu() {
    ChartWithActions screen;
    QAction* first = screen.add("Copiar");
    screen.add("Guardar");
    pressKey(*screen.window, Qt::Key_Menu);
    QMenu* menu = screen.chart->contextMenu();
    QVERIFY(menu);
    // Moves the highlight so that there is something to lose: a menu rebuilt or reopened by the
    // second event would no longer have this entry active.
    QTest::keyClick(menu, Qt::Key_Down);
    QCOMPARE(menu->activeAction(), first);
    const QPoint centre = screen.chart->rect().center();
    QContextMenuEvent fromThePlatform(QContextMenuEvent::Keyboard, centre, screen.chart->mapToGlobal(centre));
    QApplication::sendEvent(screen.chart, &fromThePlatform);
    QCOMPARE(screen.chart->contextMenu(), menu);
    QCOMPARE(menu->activeAction(), first);
  }

  void accessibleActionsAreTheEnabledEntriesWithTheirKeys() {
    ChartWithActions screen;
    screen.add("Copiar", QKeySequence(Qt::CTRL | Qt::Key_C));
    screen.add("Guardar", {}, false);
    // With the disabled "Guardar" and this separator, four actions are added but only "Copiar" and
    // "Actualizar" may appear as accessible names.
    auto* separator = new QAction(screen.chart);
    separator->setSeparator(true);
    screen.chart->addAction(separator);
    screen.add("Actualizar", Qt::Key_F5);
    QAccessibleActionInterface* actions = screen.accessible();
    const QStringList names = actions->actionNames();
    // Compares from the show-menu action onwards, so names listed before it do not matter but the
    // order after it does.
    QCOMPARE(names.mid(names.indexOf(QAccessibleActionInterface::showMenuAction())),
             QStringList({QAccessibleActionInterface::showMenuAction(), "Copiar", "Actualizar"}));
    // Native text differs between platforms, so the expected string is computed, not written out.
    QCOMPARE(actions->keyBindingsForAction("Copiar"), QStringList(QKeySequence(Qt::CTRL | Qt::Key_C).toString(QKeySequence::NativeText)));
    QCOMPARE(actions->keyBindingsForAction("Actualizar"), QStringList("F5"));
    QCOMPARE(actions->keyBindingsForAction(QAccessibleActionInterface::showMenuAction()),
             QStringList({"Menu", "Shift+F10"}));
    actions->doAction(QAccessibleActionInterface::showMenuAction());
    QVERIFY(screen.chart->contextMenu());
  }
};

static const Registration<ChartActionsTest> registration;

#include "chart_actions_test.moc"
