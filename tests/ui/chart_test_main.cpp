/*
 * Runs the four chart suites in turn with the same arguments and exits with 1 if any check failed,
 * else 0.
 */
#include "chart_test_suites.h"

#include <QApplication>
#include <QTest>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  int failures = 0;
  for (const auto& suite : {makeLabelFormatTest(), makeBarChartLayoutTest(),
                            makeStackedBarChartTest(), makeBarChartPaintingTest()}) {
    failures += QTest::qExec(suite.get(), argc, argv);
  }
  return failures == 0 ? 0 : 1;
}
