// The chart read without the pointer: legend entries to toggle, and one item
// per category that reads its figures as the bars show them.

#include <QAccessible>
#include <QTest>

#include "accessibility_events.h"
#include "chart_fixtures.h"
#include "ui/accessibility/accessible_bar_chart.h"
#include "ui/bar_chart_reading.h"
#include "ui/radio_option_row.h"
#include "ui/stacked_bar_chart.h"
#include "widget_test_support.h"

using namespace widgettest;
using chart_fixtures::element;

namespace {

const QColor kBaseYellow = ui::argb(0xFFFDEA13);
const QColor kOptimaGreen = ui::argb(0xFF42A399);

// An element whose two colours carry the names of the levels they show.
ui::BarPoint named(const QString& name, double real, double projected, const QString& realLevel,
                   const QString& projectedLevel) {
  ui::BarPoint point = element(name, real, projected, kBaseYellow, kOptimaGreen);
  // The names follow the order of the series: real first, then projected. Swapped, each figure
  // would be read with the other's level.
  point.colorNames = {realLevel, projectedLevel};
  return point;
}

ui::BarChartModel chartOf(std::vector<ui::BarPoint> points) {
  ui::BarChartModel model = chart_fixtures::pointsChart();
  model.points = std::move(points);
  return model;
}

QStringList childNames(QAccessibleInterface* chart) {
  QStringList names;
  for (int i = 0; i < chart->childCount(); ++i) names.append(chart->child(i)->text(QAccessible::Name));
  return names;
}

}  // namespace

// The first two cases check the text of a category on its own, from a computed layout. The others
// go through a live chart's accessible interface, where legend entries come before categories
// among the children, and compare its state with the events that were caught.
class AccessibleChartTest : public AccessibilityTestCase {
  Q_OBJECT

 private slots:
  void categoryReadsItsVisibleFigures_data() {
    QTest::addColumn<ui::BarChartModel>("model");
    QTest::addColumn<bool>("projectedShown");
    QTest::addColumn<QString>("reading");
    // The projected figure is read as the top of the stacked bar, not as the projected part alone:
    // 160 + 40 = 200.
    QTest::newRow("both series, levels named")
        << chartOf({named("Ana", 160, 40, "meta base", "meta óptima")}) << true
        << "Puntos Reales 160 (meta base), Puntos Proyectados 200 (meta óptima)";
    QTest::newRow("projected hidden") << chartOf({named("Ana", 160, 40, "meta base", "meta óptima")})
                                      << false << "Puntos Reales 160 (meta base)";
    QTest::newRow("no own colour, no level")
        << chartOf({element("Ana", 12.5, 0)}) << true << "Puntos Reales 12.5, Puntos Proyectados 12.5";
    // The level names are set but the colours are not, so no level is read. The sum 1.1 + 2.2 is
    // slightly above 3.3 in binary floating point, so the reading also depends on the figure being
    // rounded for display.
    QTest::newRow("a name without its colour says nothing")
        << [] {
             ui::BarPoint point = element("Ana", 1.1, 2.2);
             point.colorNames = {"meta base", "meta ideal"};
             return chartOf({point});
           }()
        << true << "Puntos Reales 1.1, Puntos Proyectados 3.3";
    QTest::newRow("beyond the axis, figure still read")
        << chartOf({element("Ana", 100, 650)}) << true << "Puntos Reales 100, Puntos Proyectados 750";
    // Elements with the same name form one category. Their figures are kept apart by a semicolon,
    // each with its own sum (100 + 50 and 80 + 20), and are not added together.
    QTest::newRow("two elements share the row")
        << chartOf({element("Ana", 100, 50), element("Ana", 80, 20)}) << true
        << "Puntos Reales 100, Puntos Proyectados 150; Puntos Reales 80, Puntos Proyectados 100";
  }

  void categoryReadsItsVisibleFigures() {
    QFETCH(ui::BarChartModel, model);
    QFETCH(bool, projectedShown);
    QFETCH(QString, reading);
    // The pair of flags says which series are hidden, hence the negation; the real series is shown
    // in every row. Each model has a single category name, so index 0 is the one to read.
    const ui::BarChartLayout layout =
        ui::layoutBarChart(model, {800, 500}, {false, !projectedShown}, 0);
    QCOMPARE(ui::readCategory(model, layout, 0), reading);
  }

  void chartChildrenFollowItsDataAndLegend() {
    auto window = makeWindow({800, 500});
    auto* chart = new ui::StackedBarChart(window.get());
    chart->setGeometry(window->rect());
    chart->setModel(chartOf({named("Ana", 160, 40, "meta base", "meta óptima"), element("Luis", 20, 10)}));
    showAndActivate(*window);

    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(chart);
    QCOMPARE(iface->role(), QAccessible::Chart);
    QCOMPARE(iface->text(QAccessible::Name), QString("Puntos de Reparto"));
    // Two legend entries take indices 0 and 1, so the categories start at 2. The indices used
    // below rest on this order.
    QCOMPARE(childNames(iface), (QStringList{"Puntos Reales", "Puntos Proyectados", "Ana", "Luis"}));
    QAccessibleInterface* projected = iface->child(1);
    QCOMPARE(projected->role(), QAccessible::CheckBox);
    QVERIFY(projected->state().checkable && projected->state().checked);
    QAccessibleInterface* ana = iface->child(2);
    QCOMPARE(ana->role(), QAccessible::ListItem);
    QCOMPARE(ana->text(QAccessible::Description),
             QString("Puntos Reales 160 (meta base), Puntos Proyectados 200 (meta óptima)"));
    QCOMPARE(ana->text(QAccessible::Value), ana->text(QAccessible::Description));
    QCOMPARE(iface->indexOfChild(ana), 2);
    QCOMPARE(ana->parent(), iface);
    // Accessible rectangles are in screen coordinates, so the centre is mapped back into the chart
    // before the comparison; childAt takes screen coordinates as they are.
    QVERIFY(chart->rect().contains(chart->mapFromGlobal(ana->rect().center())));
    QCOMPARE(iface->childAt(ana->rect().center().x(), ana->rect().center().y()), ana);

    // Hiding a series with its legend entry takes its figures out of every row.
    events_->clear();
    // The child is driven through its action interface, as a screen reader would do it, and the
    // chart's own visibility must follow.
    QVERIFY(projected->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    projected->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(!chart->isSeriesVisible(1));
    QVERIFY(!projected->state().checked);
    // The interface obtained earlier is asked again: its text is worked out from the chart's
    // present state, not stored when the item was made.
    QCOMPARE(ana->text(QAccessible::Description), QString("Puntos Reales 160 (meta base)"));
    QCOMPARE(iface->child(3)->text(QAccessible::Description), QString("Puntos Reales 20"));
    const auto toggled = events_->of(chart, QAccessible::StateChanged, 1);
    QCOMPARE(toggled.size(), 1);
    // changedStates marks which flags changed, not their new values. It has checked set here
    // although the entry has just become unchecked.
    QVERIFY(toggled.first().changedStates.checked);
    // One description change for each of the two categories, since both readings lost their
    // projected figure.
    QCOMPARE(events_->of(chart, QAccessible::DescriptionChanged).size(), 2);
    // Press does the same as toggle on a legend entry, so this second action shows the series
    // again, and the new data below is read with both figures.
    projected->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QVERIFY(chart->isSeriesVisible(1));

    // New data: the rows are the new categories; a row that went is no longer valid.
    events_->clear();
    chart->setModel(chartOf({element("Bruno", 300, 100)}));
    QCOMPARE(events_->of(chart, QAccessible::ObjectReorder).size(), 1);
    QCOMPARE(childNames(iface), (QStringList{"Puntos Reales", "Puntos Proyectados", "Bruno"}));
    // A row item is bound to its position, not to its category. A client that holds index 2
    // therefore reads whatever category is now there.
    QCOMPARE(iface->child(2), ana);  // the same row, now reading Bruno
    QCOMPARE(ana->text(QAccessible::Description), QString("Puntos Reales 300, Puntos Proyectados 400"));
    QCOMPARE(iface->child(3), nullptr);
    chart->setModel(chartOf({}));
    // With no categories left, the held item must still answer calls: it reports itself invalid,
    // with an empty name and no index in the chart. Only the two legend entries remain as
    // children.
    QVERIFY(!ana->isValid());
    QCOMPARE(ana->text(QAccessible::Name), QString());
    QCOMPARE(iface->indexOfChild(ana), -1);
    QCOMPARE(iface->childCount(), 2);
  }

  void currentLegendEntryIsFocusedWhileTheChartHasFocus() {
    auto window = makeWindow({800, 500});
    // Created before the chart, this row comes before it in the tab order, so Tab moves from here
    // to the chart and Shift+Tab moves back.
    auto* before = new ui::RadioOptionRow("Local", window.get());
    auto* chart = new ui::StackedBarChart(window.get());
    chart->setGeometry(window->rect().adjusted(0, 50, 0, 0));
    chart->setModel(chartOf({element("Ana", 160, 40)}));
    showAndActivate(*window);
    before->setFocus();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(chart);
    QAccessibleInterface* real = iface->child(0);
    QAccessibleInterface* projected = iface->child(1);
    QVERIFY(real->state().focusable && !real->state().focused);
    QCOMPARE(iface->focusChild(), nullptr);

    // Tab: Qt's focus on the chart, then the current entry's, which is last.
    events_->clear();
    pressKey(*window, Qt::Key_Tab);
    // The second event may come after the key press has been handled, so the check waits for it.
    // The last one must name entry 0, because a screen reader stays where the last Focus event put
    // it.
    QTRY_COMPARE(events_->of(chart, QAccessible::Focus).size(), 2);
    QCOMPARE(events_->of(chart, QAccessible::Focus).last().child, 0);
    QVERIFY(real->state().focused && !projected->state().focused);
    QCOMPARE(iface->focusChild(), real);

    events_->clear();
    pressKey(*window, Qt::Key_Right);
    QCOMPARE(events_->of(chart, QAccessible::Focus, 1).size(), 1);
    QVERIFY(projected->state().focused && !real->state().focused);
    QCOMPARE(iface->focusChild(), projected);
    pressKey(*window, Qt::Key_Right);  // already the last entry: no news
    // The count runs since the last clear, so it is still the one event of the first Right; the
    // second press added none.
    QCOMPARE(events_->of(chart, QAccessible::Focus).size(), 1);

    // Space toggles it with the state change a click sends.
    pressKey(*window, Qt::Key_Space);
    QVERIFY(!projected->state().checked);
    const auto toggled = events_->of(chart, QAccessible::StateChanged, 1);
    QCOMPARE(toggled.size(), 1);
    QVERIFY(toggled.first().changedStates.checked);

    // Focus gone, no entry is focused; a click on an entry brings it back there.
    pressKey(*window, Qt::Key_Tab, Qt::ShiftModifier);
    // Shift+Tab has moved focus back to the row before the chart. The current entry alone is not
    // enough to be focused: the chart must have focus too.
    QVERIFY(!projected->state().focused);
    QCOMPARE(iface->focusChild(), nullptr);
    events_->clear();
    // The legend rectangle is in the chart's coordinates and the chart sits 50 pixels down, so the
    // point is converted for the window. Entry 1 was current, so landing on 0 shows that the click
    // also chose the entry.
    clickAt(*window, inWindow(*chart, chart->currentLayout().legend[0].rect.center().toPoint()));
    QTRY_VERIFY(!events_->of(chart, QAccessible::Focus, 0).isEmpty());
    QCOMPARE(events_->of(chart, QAccessible::Focus).last().child, 0);
    QVERIFY(real->state().focused);
  }

  void chartChildIndicesAreLegendFirst() {
    ui::StackedBarChart chart;
    chart.setModel(chartOf({element("Ana", 1, 1)}));
    QCOMPARE(ui::AccessibleBarChart::legendChild(1), 1);
    // Two legend entries plus category 0 give index 2. The chart is never shown here, so the
    // indices must not depend on its being visible.
    QCOMPARE(ui::AccessibleBarChart::categoryChild(chart, 0), 2);
  }
};

static const Registration<AccessibleChartTest> registration;

#include "accessible_chart_test.moc"
