/*
 * Pins, row by row, the text a chart number turns into and the black or white text colour picked
 * for a fill. Qt Test calls each _data slot first and then runs the slot of the same name once per
 * row, which fetches its columns by name. The inputs and expected results all sit in the rows, so
 * the runs share no state.
 */
#include "chart_test_suites.h"

#include "ui/label_format.h"
#include "ui/painting.h"
#include "ui/text_contrast.h"

#include <QTest>

#include <limits>

namespace {

class LabelFormatTest : public QObject {
  Q_OBJECT

 private slots:
  void formatsNumbers_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("expected");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    QTest::newRow("whole without decimals") << 120.0 << 6 << "120";
    QTest::newRow("whole written as 40.0") << 40.0 << 6 << "40";
    QTest::newRow("zero") << 0.0 << 6 << "0";
    QTest::newRow("negative zero") << -0.0 << 6 << "0";
    QTest::newRow("one decimal") << 12.5 << 6 << "12.5";
    // In binary the sum is 3.3000000000000003; at six places that is 3.300000, and the trailing
    // zeros go.
    QTest::newRow("sum with binary noise") << 1.1 + 2.2 << 6 << "3.3";
    // A value that was not whole keeps one decimal even when rounding leaves only zeros, so "2.0"
    // differs from an exact 40.0, written "40".
    QTest::newRow("rounds to whole, keeps one decimal") << 2.0000001 << 6 << "2.0";
    QTest::newRow("six places kept") << 1.23456 << 6 << "1.23456";
    QTest::newRow("rounded to six places") << 0.12345678 << 6 << "0.123457";
    QTest::newRow("negative") << -7.25 << 6 << "-7.25";
    // The minus sign goes once nothing but zeros is left, yet the one decimal stays.
    QTest::newRow("tiny negative rounds to zero") << -0.0000001 << 6 << "0.0";
    QTest::newRow("tooltip: three places") << 1.23456 << 3 << "1.235";
    QTest::newRow("tooltip: shortest form") << 1.1 + 2.2 << 3 << "3.3";
    QTest::newRow("tooltip: rounds to whole") << 4.9996 << 3 << "5.0";
    QTest::newRow("tooltip: whole") << 600.0 << 3 << "600";
    // Large values stay in plain digits, with no exponent.
    QTest::newRow("large whole") << 1e15 << 6 << "1000000000000000";
    // Values that are not finite give empty text, whatever the number of places.
    QTest::newRow("not a number") << nan << 6 << "";
    QTest::newRow("infinity") << infinity << 6 << "";
    QTest::newRow("minus infinity") << -infinity << 3 << "";
  }

  void formatsNumbers() {
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(QString, expected);
    QCOMPARE(ui::formatChartNumber(value, decimals), expected);
  }

  void picksReadableTextColour_data() {
    QTest::addColumn<QColor>("fill");
    QTest::addColumn<int>("brightness");
    QTest::addColumn<QColor>("text");
    const QColor white(Qt::white);
    const QColor black(Qt::black);
    QTest::newRow("purple") << ui::argb(0xFF5C1AAB) << 62 << white;
    QTest::newRow("teal") << ui::argb(0xFF0C9D8E) << 112 << white;
    QTest::newRow("yellow") << ui::argb(0xFFFDEA13) << 215 << black;
    QTest::newRow("light teal") << ui::argb(0xFF42A399) << 133 << black;
    QTest::newRow("red") << ui::argb(0xFFF44336) << 118 << white;
    // 127.5 rounds away from zero to 128, so black.
    QTest::newRow("half rounds up") << QColor(22, 206, 0) << 128 << black;
    QTest::newRow("black") << QColor(0, 0, 0) << 0 << white;
    QTest::newRow("white") << QColor(255, 255, 255) << 255 << black;
  }

  void picksReadableTextColour() {
    QFETCH(QColor, fill);
    QFETCH(int, brightness);
    QFETCH(QColor, text);
    // Brightness comes first: QCOMPARE leaves the slot on failure, so a failing colour means the
    // brightness itself was right.
    QCOMPARE(ui::perceivedBrightness(fill), brightness);
    QCOMPARE(ui::contrastingTextColor(fill), text);
  }
};

}  // namespace

std::unique_ptr<QObject> makeLabelFormatTest() { return std::make_unique<LabelFormatTest>(); }

#include "label_format_test.moc"
