/*
 * Waits until the dashboard shows fresh data for the choice named in the environment, then changes
 * branch and filter and waits again. The store is not cleared first, as its broken state is the
 * input here.
 */
#include "preferences_at_start.h"

#include "drill_service.h"
#include "watched_dashboard.h"

#include "backend/database_connect.h"

#include <QTest>

void PreferencesAtStart::startsAndTakesChoices() {
  // "9/Local" splits into branch 9 and filter Local. An unset variable gives a single empty part,
  // so the size check stops the test before `expected[1]` is read.
  const QStringList expected = qEnvironmentVariable(kChildVariable).split(u'/');
  QCOMPARE(expected.size(), 2);
  DrillService service;
  DatabaseProvider::setSettings(service.settings());
  WatchedDashboard dashboard(drill::kRefreshPeriod);
  dashboard.start();
  QVERIFY2(QTest::qWaitFor([&] { return dashboard.showsFresh(expected[0], expected[1], 0); }, drill::kWaitMs),
           qPrintable(dashboard.describe()));

  dashboard.selectBranch(QStringLiteral("12"));
  dashboard.selectFilter(QStringLiteral("Foráneo"));
  const qint64 answered = service.pointsAnswered();
  QVERIFY2(QTest::qWaitFor([&] { return dashboard.showsFresh(QStringLiteral("12"), QStringLiteral("Foráneo"), answered); },
                           drill::kWaitMs),
           qPrintable(dashboard.describe()));
  QVERIFY2(dashboard.errors().isEmpty(), qPrintable(dashboard.describe()));
  QVERIFY2(dashboard.misapplied().isEmpty(), qPrintable(dashboard.describe()));
}
