#include "out_of_order_drill.h"

#include "drill_service.h"
#include "watched_dashboard.h"

#include "backend/database_connect.h"
#include "theme_locale/app_theme.h"

#include <QTest>

namespace {

using namespace std::chrono_literals;

// Ten choices in one second.
constexpr auto kBetweenChoices = 100ms;
// Longer than any answer's delays added up (branch 9's points for "Todos").
constexpr auto kSettle = 1500ms;

// "b:<code>" chooses a branch, "f:<filter>" a filter.
void choose(WatchedDashboard& dashboard, const QString& choice) {
  const QString value = choice.mid(2);
  if (choice.startsWith(u"b:")) {
    dashboard.selectBranch(value);
  } else {
    dashboard.selectFilter(value);
  }
}

// Early choices answer last: the first branch's goals and the first filter's
// points take longest.
void delayAnswers(DrillService& service) {
  service.setDelay(QStringLiteral("consultaMetas"), QStringLiteral("7"), 700ms);
  service.setDelay(QStringLiteral("consultaMetas"), QStringLiteral("9"), 50ms);
  service.setDelay(QStringLiteral("consultaMetas"), QStringLiteral("12"), 350ms);
  service.setDelay(QStringLiteral("consultaPuntos"), QStringLiteral("9"), 400ms);
  service.setDelay(QStringLiteral("consultaPuntos"), QStringLiteral("12"), 100ms);
  service.setDelay(QStringLiteral("consultaPuntos"), QStringLiteral("Todos"), 500ms);
  service.setDelay(QStringLiteral("consultaPuntos"), QStringLiteral("Foráneo"), 250ms);
}

}  // namespace

void OutOfOrderDrill::init() {
  QSettings* store = AppTheme::initialize();
  store->clear();
  store->sync();
}

void OutOfOrderDrill::onlyTheLastChoiceIsShown_data() {
  QTest::addColumn<QStringList>("choices");
  QTest::newRow("ends on a filter") << QStringList{"b:9",  "f:Local", "b:12", "f:Foráneo", "b:7",
                                                   "f:Todos", "b:9", "f:Foráneo", "b:12", "f:Local"};
  QTest::newRow("ends on a branch") << QStringList{"f:Local", "b:12", "f:Todos", "b:9",  "f:Foráneo",
                                                   "b:7",     "f:Local", "b:12", "f:Todos", "b:9"};
  QTest::newRow("back to where it began") << QStringList{"b:12", "b:9",     "f:Local", "f:Foráneo", "b:12",
                                                         "f:Todos", "b:9", "b:12",    "f:Local",   "b:7"};
}

void OutOfOrderDrill::onlyTheLastChoiceIsShown() {
  QFETCH(QStringList, choices);
  DrillService service;
  delayAnswers(service);
  // This drill is about order, not time-outs: every delay is well within them.
  ServiceSettings settings = service.settings();
  settings.stallTimeout = 10s;
  DatabaseProvider::setSettings(settings);
  WatchedDashboard dashboard(drill::kRefreshPeriod);
  dashboard.start();
  QVERIFY2(QTest::qWaitFor([&] { return dashboard.showsFresh(QStringLiteral("7"), QStringLiteral("Todos"), 0); },
                           drill::kWaitMs),
           qPrintable(dashboard.describe()));

  for (const QString& choice : choices) {
    choose(dashboard, choice);
    QTest::qWait(static_cast<int>(kBetweenChoices.count()));
  }
  const QString branch = dashboard.state().sucursalSeleccionada.value_or(QString());
  const QString filter = dashboard.state().filtroTipo;

  // Once every answer still on its way has arrived, the data must be the
  // last choice's, fresh, and stay so at the following ticks.
  QTest::qWait(static_cast<int>(kSettle.count()));
  for (int round = 0; round < 2; ++round) {
    const qint64 answered = service.pointsAnswered();
    QVERIFY2(QTest::qWaitFor([&] { return dashboard.showsFresh(branch, filter, answered); }, drill::kWaitMs),
             qPrintable(dashboard.describe()));
  }
  QVERIFY2(dashboard.misapplied().isEmpty(), qPrintable(dashboard.describe()));
  QVERIFY2(dashboard.errors().isEmpty(), qPrintable(dashboard.describe()));
  QSettings* store = AppTheme::initialize();
  QCOMPARE(store->value(QStringLiteral("sucursalFiltro")).toString(), branch);
  QCOMPARE(store->value(QStringLiteral("filtro")).toString(), filter);
}
