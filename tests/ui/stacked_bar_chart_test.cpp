/*
 * Drives a visible stacked bar chart with mouse input and checks what its layout, tooltip and
 * signals report. init() builds a fresh chart with two points of two series before each run, and
 * cleanup() destroys it. New bars start ungrown, so a test that needs segments calls
 * finishAppearance() before it reads their positions from currentLayout(). Segments are ordered by
 * point, then by series: 0 and 1 are Ana's, 3 is Bruno's second.
 */
#include "chart_fixtures.h"
#include "chart_test_suites.h"

#include "ui/stacked_bar_chart.h"

#include <QSignalSpy>
#include <QTest>

using chart_fixtures::element;

namespace {

// Mouse events take whole pixels, so the centre is rounded to the nearest one.
QPoint centreOf(const QRectF& rect) { return rect.center().toPoint(); }

class StackedBarChartTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    chart_ = std::make_unique<ui::StackedBarChart>();
    chart_->resize(1000, 600);
    chart_->show();
    // A failure in init() makes Qt Test skip the test slot, so no test runs on a chart that never
    // appeared.
    QVERIFY(QTest::qWaitForWindowExposed(chart_.get()));
    ui::BarChartModel model = chart_fixtures::pointsChart();
    model.points = {element("Ana", 1.23456, 200), element("Bruno", 300, 100)};
    chart_->setModel(model);
  }

  void cleanup() { chart_.reset(); }

  void barsGrowInWhenDataFirstArrives() {
    QVERIFY(!chart_->isAppearanceFinished());
    // A spy records only what is emitted after it is made, so it has to exist before
    // finishAppearance().
    QSignalSpy finished(chart_.get(), &ui::StackedBarChart::appearanceFinished);
    chart_->finishAppearance();
    QCOMPARE(finished.count(), 1);
    QVERIFY(chart_->isAppearanceFinished());
    QCOMPARE(chart_->currentLayout().dataLabels.size(), std::size_t(4));
  }

  // The fixture's own model gives no segments here, and the appearance must stay pending until
  // there are bars to grow.
  void waitsForBarsBeforeGrowing() {
    ui::StackedBarChart chart;
    chart.resize(600, 400);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    chart.setModel(chart_fixtures::pointsChart());
    QVERIFY(!chart.isAppearanceFinished());
    QVERIFY(chart.currentLayout().segments.empty());
  }

  void legendClickTogglesSeries() {
    chart_->finishAppearance();
    QSignalSpy toggled(chart_.get(), &ui::StackedBarChart::seriesVisibilityChanged);
    // Read once and used for both clicks: the entry of a hidden series has to stay where it was,
    // or the second click would miss it.
    const QPoint legendEntry = centreOf(chart_->currentLayout().legend[1].rect);

    QTest::mouseClick(chart_.get(), Qt::LeftButton, {}, legendEntry);
    QVERIFY(!chart_->isSeriesVisible(1));
    QVERIFY(chart_->currentLayout().legend[1].hidden);
    for (const ui::BarSegment& segment : chart_->currentLayout().segments)
      QCOMPARE(segment.series, 0);

    QTest::mouseClick(chart_.get(), Qt::LeftButton, {}, legendEntry);
    QVERIFY(chart_->isSeriesVisible(1));
    QCOMPARE(chart_->currentLayout().segments.size(), std::size_t(4));
    QCOMPARE(toggled.count(), 2);
    QCOMPARE(toggled.at(0), (QVariantList{1, false}));
    QCOMPARE(toggled.at(1), (QVariantList{1, true}));
  }

  void showsTooltipOnSegment_data() {
    QTest::addColumn<bool>("byClick");
    QTest::newRow("hover") << false;
    QTest::newRow("click") << true;
  }

  void showsTooltipOnSegment() {
    QFETCH(bool, byClick);
    chart_->finishAppearance();
    const QPoint target = centreOf(chart_->currentLayout().segments[0].rect);
    pointAt(target, byClick);
    // A hover comes from the window system after the pointer moved, which may
    // take more than one turn of the event loop (Wine's does).
    QTRY_VERIFY(chart_->tooltip());
    auto tooltip = chart_->tooltip();
    QCOMPARE(tooltip->header.text, QString("Puntos Reales"));
    QCOMPARE(tooltip->line.text, QString("Ana : 1.235"));
    QVERIFY(chart_->rect().contains(tooltip->box.toRect()));

    pointAt(centreOf(chart_->currentLayout().segments[3].rect), byClick);
    // The first segment's tooltip may still be up, so this waits for the header to change.
    // value_or() supplies a blank tooltip while there is none, which keeps the retries from
    // reading an empty optional.
    QTRY_COMPARE(chart_->tooltip().value_or(ui::ChartTooltip{}).header.text, QString("Puntos Proyectados"));
    tooltip = chart_->tooltip();
    QCOMPARE(tooltip->line.text, QString("Bruno : 100"));
  }

  void noTooltipBeforeBarsHaveGrown_data() { showsTooltipOnSegment_data(); }

  void noTooltipBeforeBarsHaveGrown() {
    QFETCH(bool, byClick);
    // Taken while the bars are still ungrown. With a plot from x 50 and y 0 to 400, the pointer
    // goes to (51, 300).
    const QRectF plot = chart_->currentLayout().plot;
    // Where the first bar will be once grown.
    pointAt(QPoint(qRound(plot.left() + 1), qRound(plot.bottom() - plot.height() / 4)), byClick);
    QVERIFY(!chart_->tooltip());
  }

  void hidingASeriesHidesItsTooltip() {
    chart_->finishAppearance();
    pointAt(centreOf(chart_->currentLayout().segments[1].rect), false);
    QTRY_VERIFY(chart_->tooltip());
    QTest::mouseClick(chart_.get(), Qt::LeftButton, {},
                      centreOf(chart_->currentLayout().legend[1].rect));
    QVERIFY(!chart_->tooltip());
  }

  void newDataKeepsTooltipOnSameSegment() {
    chart_->finishAppearance();
    // The pointer stays put after this click, and the growth is not finished again after
    // setModel(). The tooltip must therefore survive the new data and take its text from it.
    pointAt(centreOf(chart_->currentLayout().segments[0].rect), true);
    ui::BarChartModel model = chart_->model();
    model.points[0].values[0] = 250;
    chart_->setModel(model);
    QVERIFY(chart_->tooltip());
    QCOMPARE(chart_->tooltip()->line.text, QString("Ana : 250"));
  }

 private:
  // A click is handled before this returns; a hover may arrive later, so callers expecting a
  // tooltip poll for it.
  void pointAt(const QPoint& position, bool byClick) {
    if (byClick) {
      QTest::mouseClick(chart_.get(), Qt::LeftButton, {}, position);
    } else {
      QTest::mouseMove(chart_.get(), position);
    }
  }

  std::unique_ptr<ui::StackedBarChart> chart_;
};

}  // namespace

std::unique_ptr<QObject> makeStackedBarChartTest() { return std::make_unique<StackedBarChartTest>(); }

#include "stacked_bar_chart_test.moc"
