/*
 * Renders bar charts to images and probes single pixels, and also drives the live StackedBarChart
 * widget with awkward data, hovering and clicks. The expected positions come from layoutBarChart,
 * run with the same model and logical size as the picture, or from the widget's current layout.
 * Those positions are logical, so they are scaled by the device pixel ratio before a pixel is
 * read. Some widget states are also handed over as screenshots.
 */
#include "chart_fixtures.h"
#include "chart_test_suites.h"

#include "ui/bar_chart_layout.h"
#include "ui/stacked_bar_chart.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <limits>

using chart_fixtures::element;

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Two of these added together overflow to infinity, so a stack can become infinite although each
// of its values is finite.
constexpr double kLargest = std::numeric_limits<double>::max();
const QSize kSize(900, 500);

ui::BarChartModel chartWith(std::vector<ui::BarPoint> points) {
  ui::BarChartModel model = chart_fixtures::pointsChart();
  model.points = std::move(points);
  return model;
}

// Each element has its own name, which gives as many rows as elements. Values repeat but stay
// small: element 601 gets 1 and 4207 % 100 = 7, so the load lies in the count alone.
ui::BarChartModel manyElements(int count) {
  std::vector<ui::BarPoint> points;
  for (int i = 0; i < count; ++i)
    points.push_back(element(QString::number(i), i % 600, (i * 7) % 100, ui::argb(0xFF0C9D8E)));
  return chartWith(std::move(points));
}

// Scales a logical point by the ratio stored in the image and rounds to the nearest pixel: (10.3,
// 4) at 2x reads pixel (21, 8). The image must therefore carry its ratio.
QRgb pixelAt(const QImage& image, const QPointF& logical) {
  return image.pixel((logical * image.devicePixelRatio()).toPoint());
}

class BarChartPaintingTest : public QObject {
  Q_OBJECT

 private slots:
  void survivesHostileData_data() {
    QTest::addColumn<ui::BarChartModel>("model");
    QTest::addColumn<qreal>("ratio");
    const std::vector<std::pair<const char*, ui::BarChartModel>> cases{
        {"empty", chartWith({})},
        {"not a number", chartWith({element("Ana", kNan, kNan), element("Bruno", 10, kNan)})},
        {"infinities", chartWith({element("Ana", kInfinity, -kInfinity), element("Bruno", 5, kInfinity)})},
        {"negatives", chartWith({element("Ana", -100, -50), element("Bruno", 50, -700)})},
        {"largest values", chartWith({element("Ana", kLargest, kLargest), element("Bruno", -kLargest, 3)})},
        {"empty names", chartWith({element("", 100, 50), element("", 200, 10), element(" ", 1, 1)})},
        {"missing values", chartWith({ui::BarPoint{"Ana", {}, {}, {}, {}, {}}, ui::BarPoint{"Bruno", {7}, {}, {}, {}, {}}})},
        {"10000 elements", manyElements(10000)},
    };
    // Each of the 8 models runs at both densities, which makes 16 rows with names such as "empty
    // at 2".
    for (const qreal ratio : {1.0, 2.0}) {
      for (const auto& [name, model] : cases)
        QTest::addRow("%s at %g", name, ratio) << model << ratio;
    }
  }

  void survivesHostileData() {
    QFETCH(ui::BarChartModel, model);
    QFETCH(qreal, ratio);
    const QImage image = chart_fixtures::renderChart(model, kSize, ratio);
    // The size in pixels grows with the ratio: 900 by 500 becomes 1800 by 1000 at 2x.
    QCOMPARE(image.size(), kSize * ratio);
    // The title is always drawn: some dark pixel in its box.
    const ui::BarChartLayout layout = ui::layoutBarChart(model, kSize, {}, 1.0);
    const QRect title = QRectF(layout.title.rect.topLeft() * ratio, layout.title.rect.size() * ratio).toRect();
    // Walks along the middle row of the title's box and stops at the first pixel darker than mid
    // grey, which a glyph stroke crossing that row provides.
    bool inked = false;
    for (int x = title.left(); x < title.right() && !inked; ++x)
      inked = qGray(image.pixel(x, title.center().y())) < 128;
    QVERIFY(inked);
  }

  void paintsSegmentsBandsAndCrispTicks_data() {
    QTest::addColumn<qreal>("ratio");
    QTest::newRow("1x") << 1.0;
    QTest::newRow("2x") << 2.0;
  }

  void paintsSegmentsBandsAndCrispTicks() {
    QFETCH(qreal, ratio);
    ui::BarChartModel model =
        chartWith({element("Ana", 100, 300), element("Bruno", 400, kNan, ui::argb(0xFF5C1AAB))});
    // Both bars end at 400, Ana's as 100 + 300, so the band from 520 to 580 is not covered by a
    // bar where it is probed.
    model.bands = {{520, 580, ui::argb(0xFFFDEA13)}};
    const ui::BarChartLayout layout = ui::layoutBarChart(model, kSize, {}, 1.0);
    const QImage image = chart_fixtures::renderChart(model, kSize, ratio);

    verifySegmentsPainted(image, layout);
    const ui::BandArea& band = layout.bands.front();
    QCOMPARE(QColor(pixelAt(image, QPointF(band.rect.center().x(), layout.plot.top() + 2))), band.color);
    // Ticks fall on whole device pixels: their colour is never blended.
    const QLineF tick = layout.categoryTicks.front();
    // The line's upper edge lies half a unit above y1: a y1 of 100.5 gives row 100 at 1x and row
    // 200 at 2x. That row must have the full line colour and the row above it the plain
    // background, which a blurred line would fail.
    const int deviceY = qRound((tick.y1() - 0.5) * ratio);
    const int deviceX = qRound(tick.center().x() * ratio);
    QCOMPARE(QColor(image.pixel(deviceX, deviceY)), model.look.axisLineColor);
    QCOMPARE(QColor(image.pixel(deviceX, deviceY - 1)), model.look.background);
  }

  void widgetPaintsAfterHostileUpdates() {
    ui::StackedBarChart chart;
    chart.resize(kSize);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    chart.setModel(chartWith({element("Ana", kNan, kInfinity)}));
    QVERIFY(!chart.grab().isNull());
    chart.setModel(manyElements(10000));
    chart.finishAppearance();
    // Hovering over the middle of the plot makes the widget look up a bar among the 10000
    // elements.
    QTest::mouseMove(&chart, chart.currentLayout().plot.center().toPoint());
    QVERIFY(!chart.grab().isNull());
    // One pixel leaves no room for title, legend or axes, and painting must still get through.
    chart.resize(1, 1);
    QVERIFY(!chart.grab().isNull());
  }

  // The demo chart as a user meets it: every bar painted in its colour, a
  // tooltip over a hovered segment, a series hidden from its legend entry,
  // and the same chart at twice the pixel density. Each state is saved as a
  // picture too when $LUMEDRA_SCREENSHOT_DIR is set.
  void demoChartStates() {
    ui::StackedBarChart chart;
    chart.resize(1200, 600);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    chart.setModel(chart_fixtures::demoChart());
    chart.finishAppearance();
    const QImage shown = chart.grab().toImage();
    // The grab is in device pixels, so the comparison uses the ratio of whatever screen runs the
    // test.
    QCOMPARE(shown.size(), chart.size() * shown.devicePixelRatio());
    verifySegmentsPainted(shown, chart.currentLayout());
    chart_fixtures::saveScreenshot(shown, QStringLiteral("chart"));

    // Needs at least 18 segments in the demo chart. The reference is used only before the legend
    // click, which changes the layout.
    const ui::BarSegment& segment = chart.currentLayout().segments[17];
    QTest::mouseMove(&chart, segment.rect.center().toPoint());
    // The tooltip need not be there at once after the mouse move, so the check is repeated until
    // it is or the time runs out.
    QTRY_VERIFY(chart.tooltip());
    // The picture wants the tooltip fully in; nothing is asserted on timing.
    if (chart_fixtures::screenshotsWanted()) QTest::qWait(400);
    chart_fixtures::saveScreenshot(chart.grab().toImage(), QStringLiteral("chart-tooltip"));

    QTest::mouseClick(&chart, Qt::LeftButton, {}, chart.currentLayout().legend[1].rect.center().toPoint());
    const auto& left = chart.currentLayout().segments;
    // none_of is true for an empty range, so a chart that lost all its bars would pass the next
    // check without this one.
    QVERIFY(!left.empty());
    QVERIFY(std::none_of(left.begin(), left.end(), [](const ui::BarSegment& s) { return s.series == 1; }));
    chart_fixtures::saveScreenshot(chart.grab().toImage(), QStringLiteral("chart-hidden-series"));

    const QImage doubled = chart_fixtures::renderChart(chart_fixtures::demoChart(), {600, 400}, 2.0);
    QCOMPARE(doubled.size(), QSize(1200, 800));
    // The layout uses the logical 600 by 400, although the image has 1200 by 800 pixels; pixelAt
    // does the scaling.
    verifySegmentsPainted(doubled, ui::layoutBarChart(chart_fixtures::demoChart(), {600, 400}, {}, 1.0));
    chart_fixtures::saveScreenshot(doubled, QStringLiteral("chart-2x"));
  }

private:
  // Near the start of each segment, where no data label covers it.
  static void verifySegmentsPainted(const QImage& image, const ui::BarChartLayout& layout) {
    const auto underLabel = [&layout](const QPointF& point) {
      return std::any_of(layout.dataLabels.begin(), layout.dataLabels.end(),
                         [&point](const ui::DataLabel& label) { return label.box.contains(point); });
    };
    // Counts the segments whose pixel was really compared, so that skipping too many cannot pass
    // for success. A failed check returns from this helper only: the test is marked as failed, but
    // the caller carries on.
    std::size_t probed = 0;
    for (const ui::BarSegment& segment : layout.segments) {
      // 12 units in clears a corner radius of 10, and 3 down keeps off the upper edge.
      const QPointF inside(segment.rect.left() + 12, segment.rect.top() + 3);
      // From a width of 16 on, the probe is at least 4 units away from the right end; narrower
      // bars are skipped.
      if (segment.rect.width() < 16 || underLabel(inside)) continue;
      QCOMPARE(QColor(pixelAt(image, inside)), segment.fill);
      ++probed;
    }
    // At least half must be probed: of 9 segments 5 are enough, while 4 give 8 < 9 and fail.
    QVERIFY2(probed * 2 >= layout.segments.size(), "most segments were not probed");
  }
};

}  // namespace

std::unique_ptr<QObject> makeBarChartPaintingTest() { return std::make_unique<BarChartPaintingTest>(); }

#include "bar_chart_painting_test.moc"
