/*
 * Checks the geometry, texts and colours that layoutBarChart computes, without painting anything.
 * The cases start from the fixture pointsChart, replace points, notes or bands, and run the layout
 * through layoutOf at one fixed size. The results are then looked up by point and series, and
 * values are turned into expected x positions with xOf. Positions that involve scaling are
 * compared with a small tolerance, while edges that must coincide are compared with QCOMPARE. One
 * case passes the finished layout on to layoutChartTooltip.
 */
#include "chart_fixtures.h"
#include "chart_test_suites.h"

#include "ui/bar_chart_layout.h"
#include "ui/chart_tooltip.h"

#include <QTest>

#include <limits>

using chart_fixtures::element;
using chart_fixtures::pointsChart;

namespace {

const QSizeF kSize(1000, 600);
// NaN is unequal even to itself, so it appears only as input; the expected columns mark a dropped
// value with an empty list or string.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

struct Stack {
  double start;
  double end;
};

// Null means the layout left that value out. The pointer leads into layout.segments, so the layout
// must be a named object that outlives it, not a temporary.
const ui::BarSegment* segmentOf(const ui::BarChartLayout& layout, int point, int series) {
  for (const ui::BarSegment& segment : layout.segments) {
    if (segment.point == point && segment.series == series) return &segment;
  }
  return nullptr;
}

// A label holds only the index of its segment, so point and series are looked up through
// layout.segments. The result points into the layout, as with segmentOf.
const ui::DataLabel* labelOf(const ui::BarChartLayout& layout, int point, int series) {
  for (const ui::DataLabel& label : layout.dataLabels) {
    const ui::BarSegment& segment = layout.segments[static_cast<std::size_t>(label.segment)];
    if (segment.point == point && segment.series == series) return &label;
  }
  return nullptr;
}

// Holds only while the fixture's axis runs from 0 to 600: 150 lands a quarter of the plot's width
// from its left edge. Nothing is clamped, so 700 gives a position right of the plot.
qreal xOf(const ui::BarChartLayout& layout, double value) {
  return layout.plot.left() + value / 600.0 * layout.plot.width();
}

// The defaults mean no series hidden and bars at full length.
ui::BarChartLayout layoutOf(const ui::BarChartModel& model, std::vector<bool> hidden = {},
                            qreal growth = 1.0) {
  return ui::layoutBarChart(model, kSize, hidden, growth);
}

class BarChartLayoutTest : public QObject {
  Q_OBJECT

 private slots:
  void placesChartParts() {
    ui::BarChartModel model = pointsChart();
    model.points = {element("Ana", 100, 50)};
    const ui::BarChartLayout layout = layoutOf(model);
    QCOMPARE(layout.title.text, QString("Puntos de Reparto"));
    QVERIFY(qAbs(layout.title.rect.center().x() - kSize.width() / 2) < 1);
    QCOMPARE(layout.title.rect.top(), 10.0);
    QCOMPARE(layout.legend.size(), std::size_t(2));
    QCOMPARE(layout.legend[0].label.text, QString("Puntos Reales"));
    QCOMPARE(layout.legend[0].iconRect.size(), QSizeF(12, 12));
    QCOMPARE(layout.legend[0].iconColor, ui::argb(chart_fixtures::kRealRed));
    QVERIFY(layout.legend[0].rect.top() > layout.title.rect.bottom());
    QVERIFY(layout.legend[1].rect.left() > layout.legend[0].rect.right());
    QVERIFY(layout.plot.top() > layout.legend[0].rect.bottom());
    // The plot keeps at least 10 units free at the right; below it more than 10 must remain, as
    // the axis labels need room there.
    QVERIFY(layout.plot.right() <= kSize.width() - 10);
    QVERIFY(layout.plot.bottom() < kSize.height() - 10);
  }

  void valueAxisHasLabelsAndTicksEveryInterval() {
    const ui::BarChartLayout layout = layoutOf(pointsChart());
    // An axis from 0 to 600 in steps of 50 has 600 / 50 + 1 = 13 marks, both ends included.
    QCOMPARE(layout.valueLabels.size(), std::size_t(13));
    QCOMPARE(layout.valueLabels.front().text, QString("0"));
    QCOMPARE(layout.valueLabels[1].text, QString("50"));
    QCOMPARE(layout.valueLabels.back().text, QString("600"));
    QCOMPARE(layout.valueTicks.size(), std::size_t(13));
    QCOMPARE(layout.valueTicks.front().x1(), layout.plot.left());
    QCOMPARE(layout.valueTicks.back().x1(), layout.plot.right());
    // Ticks hang from the plot's lower edge: they start at its bottom and are 10 long.
    QCOMPARE(layout.valueTicks.front().length(), 10.0);
    QCOMPARE(layout.valueTicks.front().y1(), layout.plot.bottom());
    // The label of 600 belongs to the tick at the plot's right edge, so the plot has to end early
    // enough for the text to stay within the 10 unit margin. The 0.001 absorbs rounding.
    QVERIFY(layout.valueLabels.back().rect.right() <= kSize.width() - 10 + 0.001);
  }

  // The last column gives the expected row of each element in input order. For C, A, C, B the rows
  // are C, A, B and the elements map to 0, 1, 0, 2.
  void groupsCategories_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("categories");
    QTest::addColumn<QList<int>>("categoryOfElement");
    QTest::newRow("distinct") << QStringList{"A", "B", "C"} << QStringList{"A", "B", "C"}
                              << QList<int>{0, 1, 2};
    QTest::newRow("repeated name shares a row")
        << QStringList{"A", "B", "A"} << QStringList{"A", "B"} << QList<int>{0, 1, 0};
    QTest::newRow("first occurrence decides order")
        << QStringList{"C", "A", "C", "B"} << QStringList{"C", "A", "B"} << QList<int>{0, 1, 0, 2};
    // An empty name is a category like the others and keeps its row.
    QTest::newRow("empty name") << QStringList{"", "B"} << QStringList{"", "B"}
                                << QList<int>{0, 1};
  }

  void groupsCategories() {
    QFETCH(QStringList, names);
    QFETCH(QStringList, categories);
    QFETCH(QList<int>, categoryOfElement);
    ui::BarChartModel model = pointsChart();
    for (const QString& name : names) model.points.push_back(element(name, 100, 50));
    const ui::BarChartLayout layout = layoutOf(model);

    QCOMPARE(layout.categories.size(), std::size_t(categories.size()));
    for (std::size_t i = 0; i < layout.categories.size(); ++i) {
      QCOMPARE(layout.categories[i].name, categories[static_cast<qsizetype>(i)]);
      QCOMPARE(layout.categories[i].label.text, categories[static_cast<qsizetype>(i)]);
      QVERIFY(layout.categories[i].label.rect.right() < layout.plot.left());
      // Rows are built upwards: the first category sits on the plot's bottom edge, and each later
      // one lies above the one before it. Since y grows downwards, the later row's bottom is the
      // smaller number.
      if (i > 0) QVERIFY(layout.categories[i].rect.bottom() <= layout.categories[i - 1].rect.top() + 0.001);
    }
    QCOMPARE(layout.categories.front().rect.bottom(), layout.plot.bottom());
    // Ticks mark the borders between rows, so there is one more than there are rows: 3 categories
    // give 4.
    QCOMPARE(layout.categoryTicks.size(), layout.categories.size() + 1);
    for (int point = 0; point < names.size(); ++point) {
      // Elements that share a name keep segments of their own, looked up by point index, and all
      // sit centred in the shared row.
      const ui::BarSegment* segment = segmentOf(layout, point, 0);
      QVERIFY(segment);
      QCOMPARE(segment->category, categoryOfElement[point]);
      const QRectF& row = layout.categories[static_cast<std::size_t>(segment->category)].rect;
      QCOMPARE(segment->rect.center().y(), row.center().y());
      // A bar takes 63 % of its row's height; a row of 100 gives a bar of 63.
      QVERIFY(qAbs(segment->rect.height() - 0.63 * row.height()) < 0.001);
    }
  }

  void stacksValues_data() {
    QTest::addColumn<double>("real");
    QTest::addColumn<double>("projected");
    QTest::addColumn<QList<double>>("realStack");       // start, end; empty: no segment
    QTest::addColumn<QList<double>>("projectedStack");
    QTest::newRow("both positive") << 100.0 << 50.0 << QList<double>{0, 100} << QList<double>{100, 150};
    // A zero still gets a segment of no length, here from 100 to 100. Its data label depends on
    // that segment.
    QTest::newRow("projected zero") << 100.0 << 0.0 << QList<double>{0, 100} << QList<double>{100, 100};
    // Positive and negative values are summed apart, each from zero: -30 and 50 give 0 to -30 and
    // 0 to 50, not -30 to 20.
    QTest::newRow("negative real on its own stack")
        << -30.0 << 50.0 << QList<double>{0, -30} << QList<double>{0, 50};
    QTest::newRow("negative projected on its own stack")
        << 100.0 << -20.0 << QList<double>{0, 100} << QList<double>{0, -20};
    // The stack values keep the true sum of 700 although the axis ends at 600; only the rectangle
    // is cut.
    QTest::newRow("beyond the axis") << 500.0 << 200.0 << QList<double>{0, 500} << QList<double>{500, 700};
    // A value that is not finite gets no segment and adds nothing to the sum, so the other series
    // starts from zero.
    QTest::newRow("not a number left out") << kNan << 50.0 << QList<double>{} << QList<double>{0, 50};
    QTest::newRow("infinity left out") << 80.0 << kInfinity << QList<double>{0, 80} << QList<double>{};
  }

  void stacksValues() {
    QFETCH(double, real);
    QFETCH(double, projected);
    QFETCH(QList<double>, realStack);
    QFETCH(QList<double>, projectedStack);
    ui::BarChartModel model = pointsChart();
    model.points = {element("Ana", real, projected)};
    const ui::BarChartLayout layout = layoutOf(model);
    const QList<QList<double>> expected{realStack, projectedStack};
    for (int series = 0; series < 2; ++series) {
      const ui::BarSegment* segment = segmentOf(layout, 0, series);
      const QList<double>& stack = expected[series];
      // Checked in both directions: a segment that should be missing fails just like one that
      // should exist. The loop then skips the absent ones.
      QCOMPARE(segment != nullptr, !stack.isEmpty());
      if (!segment) continue;
      QCOMPARE(segment->stackStart, stack[0]);
      QCOMPARE(segment->stackEnd, stack[1]);
      const qreal reach = 11;  // corner radius + 1: cut ends lie outside the plot
      // qMin and qMax put the ends in order, since a negative stack runs from 0 down to -30. For
      // 500 to 700 the right end would lie a sixth of the plot's width past the edge, and is held
      // at 11 units beyond it. The rounded corners of a cut end thus stay out of sight.
      const qreal left = qBound(layout.plot.left() - reach, xOf(layout, qMin(stack[0], stack[1])),
                                layout.plot.right() + reach);
      const qreal right = qBound(layout.plot.left() - reach, xOf(layout, qMax(stack[0], stack[1])),
                                 layout.plot.right() + reach);
      QVERIFY(qAbs(segment->rect.left() - left) < 0.001);
      QVERIFY(qAbs(segment->rect.right() - right) < 0.001);
    }
  }

  void roundsCornersWithinSegment() {
    ui::BarChartModel model = pointsChart();
    // On an axis of 600, the value 3 takes 1/200 of the plot's width, under 5 units here. A radius
    // of 10 would not fit, so half the segment's width is used; the 300 segment has room for the
    // full 10.
    model.points = {element("Ana", 300, 3)};
    const ui::BarChartLayout layout = layoutOf(model);
    QCOMPARE(segmentOf(layout, 0, 0)->cornerRadius, 10.0);
    QCOMPARE(segmentOf(layout, 0, 1)->cornerRadius, segmentOf(layout, 0, 1)->rect.width() / 2);
  }

  // A point's own colour wins over the series colour; an empty optional falls back to the colour
  // of each series.
  void fillsSegments_data() {
    QTest::addColumn<std::optional<QColor>>("ownColor");
    QTest::addColumn<QColor>("realFill");
    QTest::addColumn<QColor>("projectedFill");
    QTest::newRow("own colours") << std::optional<QColor>(ui::argb(0xFF5C1AAB))
                                 << ui::argb(0xFF5C1AAB) << ui::argb(0xFF5C1AAB);
    QTest::newRow("series colours") << std::optional<QColor>() << ui::argb(chart_fixtures::kRealRed)
                                    << ui::argb(chart_fixtures::kProjectedRed);
  }

  void fillsSegments() {
    QFETCH(std::optional<QColor>, ownColor);
    QFETCH(QColor, realFill);
    QFETCH(QColor, projectedFill);
    ui::BarChartModel model = pointsChart();
    model.points = {element("Ana", 100, 50, ownColor, ownColor)};
    const ui::BarChartLayout layout = layoutOf(model);
    QCOMPARE(segmentOf(layout, 0, 0)->fill, realFill);
    QCOMPARE(segmentOf(layout, 0, 1)->fill, projectedFill);
  }

  void writesDataLabels_data() {
    QTest::addColumn<double>("real");
    QTest::addColumn<double>("projected");
    QTest::addColumn<QString>("realLabel");  // empty: no label
    QTest::addColumn<QString>("projectedLabel");
    // A label shows the sum up to the end of its segment, not the segment's own value: 100 and 50
    // read "100" and "150".
    QTest::newRow("running total") << 100.0 << 50.0 << "100" << "150";
    // In binary floating point 1.1 + 2.2 gives 3.3000000000000003, so the text has to be shortened
    // to "3.3".
    QTest::newRow("shortest sum") << 1.1 << 2.2 << "1.1" << "3.3";
    QTest::newRow("half value") << 12.5 << 10.0 << "12.5" << "22.5";
    QTest::newRow("whole value as 40.0") << 40.0 << 10.0 << "40" << "50";
    QTest::newRow("six places") << 1.23456 << 1.0 << "1.23456" << "2.23456";
    // A sum that only rounds to a whole number keeps its ".0", while an exact 40.0 is written as
    // "40".
    QTest::newRow("almost whole") << 2.0000001 << 0.0 << "2.0" << "2.0";
    QTest::newRow("zero-length segment keeps its label") << 100.0 << 0.0 << "100" << "100";
    QTest::newRow("zero real") << 0.0 << 30.0 << "0" << "30";
    // What counts is the element's own value, not the sum: 650 exceeds the axis end of 600 and
    // gets no label. The next row shows that exactly 600 is still labelled.
    QTest::newRow("own value above the axis") << 100.0 << 650.0 << "100" << "";
    QTest::newRow("own value at the axis end") << 600.0 << 0.0 << "600" << "600";
    // The negative value loses its label but does not lower the other sum, which reads "20" and
    // not "15".
    QTest::newRow("negative own value") << -5.0 << 20.0 << "" << "20";
    QTest::newRow("not a number") << kNan << 20.0 << "" << "20";
  }

  void writesDataLabels() {
    QFETCH(double, real);
    QFETCH(double, projected);
    QFETCH(QString, realLabel);
    QFETCH(QString, projectedLabel);
    ui::BarChartModel model = pointsChart();
    model.points = {element("Ana", real, projected)};
    const ui::BarChartLayout layout = layoutOf(model);
    const QStringList expected{realLabel, projectedLabel};
    for (int series = 0; series < 2; ++series) {
      const ui::DataLabel* label = labelOf(layout, 0, series);
      // A missing label is read as an empty string, so it matches the empty cells of the table.
      QCOMPARE(label ? label->text.text : QString(), expected[series]);
      if (label) QVERIFY(layout.plot.contains(label->box));
    }
  }

  // The text colour follows the fill behind it. The two teal fills are close in tone yet need
  // opposite text colours, which pins down where the choice flips.
  void coloursDataLabels_data() {
    QTest::addColumn<QColor>("fill");
    QTest::addColumn<QColor>("text");
    QTest::newRow("0xFF5C1AAB") << ui::argb(0xFF5C1AAB) << QColor(Qt::white);
    QTest::newRow("0xFF0C9D8E") << ui::argb(0xFF0C9D8E) << QColor(Qt::white);
    QTest::newRow("0xFFFDEA13") << ui::argb(0xFFFDEA13) << QColor(Qt::black);
    QTest::newRow("0xFF42A399") << ui::argb(0xFF42A399) << QColor(Qt::black);
  }

  void coloursDataLabels() {
    QFETCH(QColor, fill);
    QFETCH(QColor, text);
    ui::BarChartModel model = pointsChart();
    // Both series get the same fill, so neither label can take its text colour from the series
    // instead.
    model.points = {element("Ana", 200, 100, fill, fill)};
    const ui::BarChartLayout layout = layoutOf(model);
    QCOMPARE(labelOf(layout, 0, 0)->text.color, text);
    QCOMPARE(labelOf(layout, 0, 1)->text.color, text);
  }

  void placesDataLabels() {
    ui::BarChartModel model = pointsChart();
    model.points = {element("Ana", 300, 200), element("Bruno", 500, 300), element("Carla", 100, 0)};
    const ui::BarChartLayout layout = layoutOf(model);

    // Inside at the outer end, with the series' margin around the text.
    const ui::BarSegment* first = segmentOf(layout, 0, 0);
    const ui::DataLabel* firstLabel = labelOf(layout, 0, 0);
    QCOMPARE(firstLabel->box.right(), first->rect.right());
    QCOMPARE(firstLabel->box.center().y(), first->rect.center().y());
    // The first series has no margin, so its box equals the text's rectangle; the second adds 5
    // units on each side. The box, not the text, is aligned with the bar's end.
    QCOMPARE(firstLabel->box, firstLabel->text.rect);
    const ui::DataLabel* secondLabel = labelOf(layout, 0, 1);
    QCOMPARE(secondLabel->box.right(), segmentOf(layout, 0, 1)->rect.right());
    QCOMPARE(secondLabel->box, secondLabel->text.rect.adjusted(-5, -5, 5, 5));

    // A bar cut at the plot's edge keeps its label inside the plot.
    QCOMPARE(labelOf(layout, 1, 1)->text.text, QString("800"));
    // 500 + 300 ends at 800, past the axis, so the label is aligned with the plot's edge instead
    // of the bar's end. It exists because each own value is within 600.
    QCOMPARE(labelOf(layout, 1, 1)->box.right(), layout.plot.right());

    // Labels at the same place are shifted apart.
    const QRectF zeroLength = labelOf(layout, 2, 1)->box;
    const QRectF beneath = labelOf(layout, 2, 0)->box;
    QVERIFY(!zeroLength.intersects(beneath));
    // Carla's values 100 and 0 both end at 100, so both labels want the same spot. The first
    // series' label is the one that ends up on the left.
    QVERIFY(beneath.right() <= zeroLength.left());
  }

  void shiftsLabelsAwayFromPlotEdge() {
    ui::BarChartModel model = pointsChart();
    // Both bars end at zero, on the plot's left edge, where no label can move further left. The
    // first stays against the edge, and the other must still not overlap it.
    model.points = {element("Ana", 0, 0)};
    const ui::BarChartLayout layout = layoutOf(model);
    const QRectF real = labelOf(layout, 0, 0)->box;
    const QRectF projected = labelOf(layout, 0, 1)->box;
    QCOMPARE(real.left(), layout.plot.left());
    QVERIFY(!real.intersects(projected));
  }

  void labelsWaitForFullGrowth() {
    ui::BarChartModel model = pointsChart();
    model.points = {element("Ana", 300, 0)};
    const ui::BarChartLayout half = layoutOf(model, {}, 0.5);
    QVERIFY(half.dataLabels.empty());
    // Growth scales the value: 300 at 0.5 ends where 150 would. At 0.0 the segment still exists,
    // with no width.
    QVERIFY(qAbs(segmentOf(half, 0, 0)->rect.right() - xOf(half, 150)) < 0.001);
    const ui::BarChartLayout none = layoutOf(model, {}, 0.0);
    QCOMPARE(segmentOf(none, 0, 0)->rect.width(), 0.0);
  }

  // A note follows its bar's end, inside the plot even for a bar that fills
  // it, and comes with the data labels once the bars have grown.
  void placesNotesAfterTheirBars() {
    ui::BarChartModel model = pointsChart();
    model.points = {element("Ana", 100, 50), element("Bruno", 590, 10), element("Carla", 20, 0)};
    model.points[0].note = QStringLiteral("▲ 30 (+11 %)");
    model.points[1].note = QStringLiteral("nuevo");
    const ui::BarChartLayout layout = layoutOf(model);
    // Only two of the three points carry a note, and no empty entry is made for Carla.
    QCOMPARE(layout.notes.size(), std::size_t{2});
    QCOMPARE(layout.notes[0].text, QStringLiteral("▲ 30 (+11 %)"));
    // The note is measured from the last segment of the stack, which for Ana ends at 150.
    QVERIFY(layout.notes[0].rect.left() > segmentOf(layout, 0, 1)->rect.right());
    QVERIFY(qAbs(layout.notes[0].rect.center().y() - segmentOf(layout, 0, 1)->rect.center().y()) < 1);
    // Bruno's 590 + 10 fills the axis up to 600, leaving no space after the bar, so the note has
    // to move back inside.
    QVERIFY(layout.notes[1].rect.right() <= layout.plot.right() + 0.001);
    QVERIFY(layoutOf(model, {}, 0.5).notes.empty());
  }

  // A bar with earlier figures gets their line under the tooltip's texts,
  // lowest at the bottom; a bar without gets none.
  void tooltipDrawsTheEarlierFiguresAsALine() {
    ui::BarChartModel model = pointsChart();
    model.points = {element("Ana", 100, 50), element("Bruno", 200, 10)};
    model.points[0].trend = {300, 100, 200};
    const ui::BarChartLayout layout = layoutOf(model);
    // The last argument counts segments, not points: with two segments per point, 0 belongs to Ana
    // and 2 to Bruno.
    const ui::ChartTooltip with = ui::layoutChartTooltip(model, layout, 0);
    QCOMPARE(with.trend.size(), 3);
    QVERIFY(with.box.contains(with.trend.boundingRect()));
    QVERIFY(with.trend[0].x() < with.trend[1].x() && with.trend[1].x() < with.trend[2].x());
    // Since y grows downwards, the lowest figure has the largest y: 100 lies beneath 200, and 200
    // beneath 300.
    QVERIFY(with.trend[1].y() > with.trend[2].y() && with.trend[2].y() > with.trend[0].y());
    QVERIFY(with.trend.boundingRect().top() > with.line.rect.bottom());
    const ui::ChartTooltip without = ui::layoutChartTooltip(model, layout, 2);
    QVERIFY(without.trend.isEmpty());
    // Without a trend the box must also shrink, not keep an empty space for the line.
    QVERIFY(without.box.height() < with.box.height());
  }

  void clipsBands_data() {
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("end");
    QTest::addColumn<QList<double>>("expected");  // left and right value; empty: no band
    QTest::newRow("inside") << 149.0 << 151.0 << QList<double>{149, 151};
    // The ends may come in either order: 301 to 299 gives the band from 299 to 301.
    QTest::newRow("reversed") << 301.0 << 299.0 << QList<double>{299, 301};
    QTest::newRow("cut at the right") << 550.0 << 700.0 << QList<double>{550, 600};
    QTest::newRow("cut at the left") << -50.0 << 20.0 << QList<double>{0, 20};
    // A band wholly off the axis is dropped rather than kept with no width, and one end that is
    // not a number is enough to drop it too.
    QTest::newRow("outside") << 700.0 << 800.0 << QList<double>{};
    QTest::newRow("not a number") << kNan << 800.0 << QList<double>{};
  }

  void clipsBands() {
    QFETCH(double, start);
    QFETCH(double, end);
    QFETCH(QList<double>, expected);
    ui::BarChartModel model = pointsChart();
    model.bands = {{start, end, ui::argb(0xFF0C9D8E)}};
    const ui::BarChartLayout layout = layoutOf(model);
    // Each expected band is a pair of values, so half the list's size is the number of bands, 1 or
    // 0.
    QCOMPARE(layout.bands.size(), std::size_t(expected.size() / 2));
    if (expected.isEmpty()) return;
    const QRectF& band = layout.bands.front().rect;
    QVERIFY(qAbs(band.left() - xOf(layout, expected[0])) < 0.001);
    QVERIFY(qAbs(band.right() - xOf(layout, expected[1])) < 0.001);
    QCOMPARE(band.top(), layout.plot.top());
    QCOMPARE(band.bottom(), layout.plot.bottom());
    QCOMPARE(layout.bands.front().color, ui::argb(0xFF0C9D8E));
  }

  void hiddenSeriesLeavesOthers_data() {
    QTest::addColumn<std::vector<bool>>("hidden");
    QTest::addColumn<int>("shownSeries");
    QTest::addColumn<double>("shownEnd");
    QTest::newRow("projected hidden") << std::vector<bool>{false, true} << 0 << 100.0;
    // With the first series hidden the second is stacked from zero, so it ends at 50 instead of
    // 150.
    QTest::newRow("real hidden") << std::vector<bool>{true, false} << 1 << 50.0;
  }

  void hiddenSeriesLeavesOthers() {
    QFETCH(std::vector<bool>, hidden);
    QFETCH(int, shownSeries);
    QFETCH(double, shownEnd);
    ui::BarChartModel model = pointsChart();
    model.points = {element("Ana", 100, 50), element("Bruno", 200, 20)};
    const ui::BarChartLayout layout = layoutOf(model, hidden);
    QCOMPARE(layout.segments.size(), std::size_t(2));
    for (const ui::BarSegment& segment : layout.segments) QCOMPARE(segment.series, shownSeries);
    QCOMPARE(segmentOf(layout, 0, shownSeries)->stackEnd, shownEnd);
    // With two series numbered 0 and 1, this gives the other one.
    const int hiddenSeries = 1 - shownSeries;
    // The hidden series keeps its legend entry, in the hidden colour, so the entry can still be
    // clicked to bring the series back.
    QVERIFY(layout.legend[static_cast<std::size_t>(hiddenSeries)].hidden);
    QCOMPARE(layout.legend[static_cast<std::size_t>(hiddenSeries)].label.color, model.look.legendHiddenColor);
    QVERIFY(!layout.legend[static_cast<std::size_t>(shownSeries)].hidden);
  }

  // Without points the title, legend, bands and value axis must still be laid out, and the plot
  // must keep a real area.
  void emptyDataKeepsFrame() {
    const ui::BarChartLayout layout = layoutOf(pointsChart());
    QVERIFY(!layout.title.text.isEmpty());
    QCOMPARE(layout.legend.size(), std::size_t(2));
    QCOMPARE(layout.bands.size(), std::size_t(3));
    QCOMPARE(layout.valueLabels.size(), std::size_t(13));
    QVERIFY(layout.categories.empty());
    QVERIFY(layout.segments.empty());
    QVERIFY(layout.dataLabels.empty());
    QVERIFY(layout.plot.width() > 0 && layout.plot.height() > 0);
  }
};

}  // namespace

// The test class sits in an unnamed namespace, so other source files can get at it only through
// this factory. The caller owns the object.
std::unique_ptr<QObject> makeBarChartLayoutTest() { return std::make_unique<BarChartLayoutTest>(); }

#include "bar_chart_layout_test.moc"
