// The chart's legend from the keyboard: Tab reaches the chart, the arrows pick
// a legend entry, Space and Enter toggle it as a click does, and the ring
// marks the entry for keyboard users only.

#include <QApplication>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "chart_fixtures.h"
#include "ui/painting.h"
#include "ui/radio_option_row.h"
#include "ui/stacked_bar_chart.h"
#include "widget_test_support.h"

using namespace widgettest;
using chart_fixtures::element;

namespace {

// A row to tab from, then the chart with both series shown.
struct ChartScreen {
  std::unique_ptr<QWidget> window = makeWindow({900, 500});
  ui::RadioOptionRow* before = new ui::RadioOptionRow("Local");
  ui::StackedBarChart* chart = new ui::StackedBarChart;

  ChartScreen() {
    window->setPalette(QPalette(Qt::white));
    auto* layout = new QVBoxLayout(window.get());
    layout->addWidget(before);
    layout->addWidget(chart, 1);
    ui::BarChartModel model = chart_fixtures::pointsChart();
    model.points = {element("Ana", 160, 40), element("Luis", 20, 10)};
    chart->setModel(model);
    showAndActivate(*window);
    chart->finishAppearance();
    before->setFocus();
  }

  void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    pressKey(*window, key, modifiers);
  }

  QRect legendRect(int entry) const {
    return chart->currentLayout().legend[static_cast<std::size_t>(entry)].rect.toAlignedRect();
  }

  QRect ring() { return colorBounds(*chart, ui::focusRingColor()); }

  // Whether the ring is drawn around `entry` and nowhere else.
  bool ringsEntry(int entry) {
    const QRect ring = this->ring();
    const QRect around = legendRect(entry);
    return ring.contains(around) && around.adjusted(-6, -6, 6, 6).contains(ring);
  }
};

}  // namespace

class ChartKeyboardTest : public QObject {
  Q_OBJECT

 private slots:
  void tabReachesTheChartAndArrowsPickAnEntry() {
    ChartScreen screen;
    screen.key(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), screen.chart);
    QCOMPARE(screen.chart->currentLegendEntry(), 0);

    // Each key and the entry it leaves current; the legend's ends hold, and
    // Up/Down are not the legend's (they scroll whatever holds the chart).
    const std::vector<std::pair<Qt::Key, int>> steps = {
        {Qt::Key_Right, 1}, {Qt::Key_Right, 1}, {Qt::Key_Left, 0}, {Qt::Key_Left, 0},
        {Qt::Key_End, 1},   {Qt::Key_Down, 1},  {Qt::Key_Home, 0}, {Qt::Key_Up, 0}};
    for (const auto& [key, entry] : steps) {
      screen.key(key);
      QCOMPARE(screen.chart->currentLegendEntry(), entry);
    }
    QVERIFY(screen.chart->isSeriesVisible(0) && screen.chart->isSeriesVisible(1));

    screen.key(Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), screen.before);
  }

  void spaceAndEnterToggleTheCurrentSeriesAsAClickDoes() {
    ChartScreen screen;
    QSignalSpy toggled(screen.chart, &ui::StackedBarChart::seriesVisibilityChanged);
    screen.key(Qt::Key_Tab);
    screen.key(Qt::Key_Space);
    QVERIFY(!screen.chart->isSeriesVisible(0));
    QVERIFY(screen.chart->currentLayout().legend[0].hidden);
    for (const ui::BarSegment& segment : screen.chart->currentLayout().segments)
      QCOMPARE(segment.series, 1);

    screen.key(Qt::Key_Right);
    screen.key(Qt::Key_Return);
    QVERIFY(!screen.chart->isSeriesVisible(1));
    QVERIFY(screen.chart->currentLayout().segments.empty());
    screen.key(Qt::Key_Enter);
    screen.key(Qt::Key_Left);
    screen.key(Qt::Key_Space);
    QVERIFY(screen.chart->isSeriesVisible(0) && screen.chart->isSeriesVisible(1));
    QCOMPARE(screen.chart->currentLayout().segments.size(), std::size_t(4));
    QCOMPARE(toggled.count(), 4);
    QCOMPARE(toggled.at(0), (QVariantList{0, false}));
    QCOMPARE(toggled.at(1), (QVariantList{1, false}));
    QCOMPARE(toggled.at(2), (QVariantList{1, true}));
    QCOMPARE(toggled.at(3), (QVariantList{0, true}));

    // A held key's repeats toggle nothing more.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ", true);
    QApplication::sendEvent(screen.chart, &repeat);
    QVERIFY(repeat.isAccepted());
    QCOMPARE(toggled.count(), 4);
  }

  void ringMarksTheCurrentEntryForKeyboardUsersOnly() {
    ChartScreen screen;
    QVERIFY(screen.ring().isEmpty());

    // A click on an entry toggles it and makes it current, without a ring.
    clickAt(*screen.window, inWindow(*screen.chart, screen.legendRect(1).center()));
    QCOMPARE(QApplication::focusWidget(), screen.chart);
    QCOMPARE(screen.chart->currentLegendEntry(), 1);
    QVERIFY(!screen.chart->isSeriesVisible(1));
    QVERIFY(screen.ring().isEmpty());

    // Back by the keyboard: the ring is around that entry, and follows the arrows.
    screen.key(Qt::Key_Tab, Qt::ShiftModifier);
    screen.key(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), screen.chart);
    QVERIFY(screen.ringsEntry(1));
    screen.key(Qt::Key_Left);
    QVERIFY(screen.ringsEntry(0));
    saveScreenshot(*screen.window, "chart-legend-keyboard-focus");

    // A click elsewhere on the chart keeps focus there and hides the ring.
    clickAt(*screen.window, inWindow(*screen.chart, screen.chart->rect().bottomRight() - QPoint(5, 5)));
    QCOMPARE(QApplication::focusWidget(), screen.chart);
    QVERIFY(screen.ring().isEmpty());
    screen.key(Qt::Key_Tab, Qt::ShiftModifier);
    QVERIFY(screen.ring().isEmpty());
  }
};

static const Registration<ChartKeyboardTest> registration;

#include "chart_keyboard_test.moc"
