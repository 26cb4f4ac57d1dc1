#include "wall_rotation_drill.h"

#include "drill_service.h"

#include "backend/database_connect.h"
#include "components/consultaOperadoresState.h"
#include "components/wall_rotation.h"
#include "support/stdout_capture.h"
#include "theme_locale/app_theme.h"

#include <QSignalSpy>
#include <QTest>

#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;

// Short enough for many turns in a drill, long enough for a fetch to land
// under the sanitizers.
constexpr auto kDwell = 400ms;
const WallRotation::Timing kTiming{1h, 100ms, 400ms, 600ms};

QList<WallView> views(const QStringList& branches, const QStringList& filters,
                      std::chrono::milliseconds dwell = kDwell) {
  QList<WallView> list;
  for (const QString& branch : branches) {
    for (const QString& filter : filters) list.append({branch, QStringLiteral("Sucursal ") + branch, filter, dwell});
  }
  return list;
}

// The wall under watch: every view it shows, and whether each came with
// its own branch's goals and its own branch and filter's points.
class WatchedWall {
 public:
  WatchedWall(QList<WallView> list, WallRotation::Timing timing = kTiming,
              WallRotation::Clock clock = &QDateTime::currentDateTime)
      : wall(dashboard, std::move(list), timing, std::move(clock)) {
    QObject::connect(&wall, &WallRotation::changed, [this] { record(); });
  }

  bool waitForShown(int count) {
    return QTest::qWaitFor([&] { return shown.size() >= count; }, drill::kWaitMs);
  }

  consultaOperadoresState dashboard{1h};
  WallRotation wall;
  QList<int> shown;      // the view on screen after each change of view
  QStringList misshown;  // views shown with data not their own

 private:
  void record() {
    const auto current = wall.current();
    if (!current || (!shown.isEmpty() && shown.constLast() == *current)) return;
    shown.append(*current);
    const WallView& view = wall.views()[*current];
    const WallRotation::ViewData* data = wall.shown();
    const bool own = data && data->goals.meta_base == DrillService::goalsOf(view.sucursal).meta_base &&
                     data->points.size() == 1 &&
                     data->points.constFirst().nombre_operador == DrillService::operatorOf(view.sucursal, view.tipo);
    if (!own) misshown.append(view.sucursal + u'/' + view.tipo);
  }
};

// The drill service's requests as "action sucursal tipo", probes left out.
QStringList requestsOf(const DrillService& service) {
  QStringList requests;
  for (const auto& request : const_cast<DrillService&>(service).server().requests()) {
    const auto body = nlohmann::json::parse(request.body.toStdString(), nullptr, false);
    if (!body.is_object() || body.value("action", "").empty()) continue;
    QString line = QString::fromStdString(body["action"].get<std::string>());
    for (const char* member : {"sucursal", "tipo"}) {
      if (!body.contains(member)) continue;
      const auto& value = body[member];
      line += u' ' + QString::fromStdString(value.is_string() ? value.get<std::string>() : value.dump());
    }
    requests.append(line);
  }
  return requests;
}

}  // namespace

void WallRotationDrill::init() {
  QSettings* store = AppTheme::initialize();
  store->clear();
  store->sync();
}

void WallRotationDrill::viewsTakeTurnsBranchByBranch() {
  DrillService service;
  DatabaseProvider::setSettings(service.settings());
  WatchedWall watched(views({"7", "9"}, {"Local", "Foráneo"}));
  watched.wall.start();
  QVERIFY(watched.waitForShown(6));
  QCOMPARE(watched.shown.mid(0, 6), (QList<int>{0, 1, 2, 3, 0, 1}));
  QVERIFY2(watched.misshown.isEmpty(), qPrintable(watched.misshown.join(", ")));
  // Each view's goals, then its points, the next view's asked for while this
  // one is on screen; a view's data is not asked for again while it is fresh.
  const QStringList expected = {"consultaMetas 7", "consultaPuntos 7 Local", "consultaMetas 7",
                                "consultaPuntos 7 Foráneo", "consultaMetas 9", "consultaPuntos 9 Local",
                                "consultaMetas 9", "consultaPuntos 9 Foráneo"};
  QCOMPARE(requestsOf(service), expected);
}

void WallRotationDrill::aViewWaitsForItsData() {
  DrillService service;
  DatabaseProvider::setSettings(service.settings());
  service.setDelay(QStringLiteral("consultaPuntos"), QStringLiteral("9"), 3 * kDwell);
  WatchedWall watched(views({"7", "9"}, {"Local"}));
  watched.wall.start();
  QVERIFY(watched.waitForShown(1));
  // Its turn ends long before branch 9's points arrive: branch 7 stays.
  QTest::qWait(static_cast<int>((2 * kDwell).count()));
  QCOMPARE(watched.shown, QList<int>{0});
  QVERIFY(watched.waitForShown(2));
  QCOMPARE(watched.shown, (QList<int>{0, 1}));
  QVERIFY2(watched.misshown.isEmpty(), qPrintable(watched.misshown.join(", ")));
}

void WallRotationDrill::keysMoveAndWrapAround() {
  DrillService service;
  DatabaseProvider::setSettings(service.settings());
  WatchedWall watched(views({"7", "9", "12"}, {"Todos"}, 1h));
  watched.wall.start();
  QVERIFY(watched.waitForShown(1));
  watched.wall.previous();  // the last view, asked for now and shown when it arrives
  QVERIFY(watched.waitForShown(2));
  watched.wall.next();
  QVERIFY(watched.waitForShown(3));
  watched.wall.next();
  QVERIFY(watched.waitForShown(4));
  QCOMPARE(watched.shown, (QList<int>{0, 2, 0, 1}));
  QVERIFY2(watched.misshown.isEmpty(), qPrintable(watched.misshown.join(", ")));
}

void WallRotationDrill::aPauseHoldsAndEndsByItself() {
  DrillService service;
  DatabaseProvider::setSettings(service.settings());
  WatchedWall watched(views({"7", "9"}, {"Local"}), {1h, 100ms, 400ms, 4 * kDwell});
  watched.wall.start();
  QVERIFY(watched.waitForShown(1));
  watched.wall.togglePause();
  QVERIFY(watched.wall.paused());
  // Input keeps the pause going past its limit.
  for (int i = 0; i < 3; ++i) {
    QTest::qWait(static_cast<int>((2 * kDwell).count()));
    watched.wall.noteInput();
  }
  QVERIFY(watched.wall.paused());
  QCOMPARE(watched.shown, QList<int>{0});
  // Keys still move while paused, and the pause stays.
  watched.wall.next();
  QVERIFY(watched.waitForShown(2));
  QVERIFY(watched.wall.paused());
  // Without input it ends alone, and the turns go on.
  QVERIFY(QTest::qWaitFor([&] { return !watched.wall.paused(); }, drill::kWaitMs));
  QVERIFY(watched.waitForShown(3));
  QCOMPARE(watched.shown, (QList<int>{0, 1, 0}));
  watched.wall.togglePause();
  watched.wall.togglePause();
  QVERIFY(!watched.wall.paused());
}

void WallRotationDrill::anOutageIsRiddenOutWithGrowingWaits() {
  DrillService service;
  DatabaseProvider::setSettings(service.settings());
  StdoutCapture output;
  WatchedWall watched(views({"7", "9"}, {"Local"}));
  QSignalSpy outages(&watched.wall, &WallRotation::outageBegan);
  QList<std::chrono::milliseconds> waits;
  // While offline only a failure changes anything.
  QObject::connect(&watched.wall, &WallRotation::changed, [&] {
    if (watched.wall.offline()) waits.append(watched.wall.retryWait());
  });
  watched.wall.start();
  QVERIFY(watched.waitForShown(1));
  // Branch 9's points fail while branch 7 is on screen.
  ScriptedReply down;
  down.status = 503;
  service.setFault({QStringLiteral("consultaPuntos"), std::nullopt, down});
  watched.wall.refresh();
  QVERIFY(QTest::qWaitFor([&] { return waits.size() >= 4; }, drill::kWaitMs));
  QCOMPARE(waits.mid(0, 4), (QList<std::chrono::milliseconds>{100ms, 200ms, 400ms, 400ms}));
  QCOMPARE(outages.size(), 1);
  QVERIFY(watched.wall.bannerText().startsWith(QStringLiteral("Sin conexión con el servicio · datos de las ")));
  // The last good view stays on screen; each failure is printed with its trace.
  QCOMPARE(watched.shown, QList<int>{0});
  QVERIFY(watched.wall.shown());
  const QString printed = QString::fromUtf8(output.text());
  QVERIFY2(printed.count(QStringLiteral("Error de conexión\n")) >= 4, qPrintable(printed));

  service.clearFault();
  QVERIFY(QTest::qWaitFor([&] { return !watched.wall.offline(); }, drill::kWaitMs));
  QVERIFY(watched.waitForShown(3));
  QCOMPARE(watched.shown.mid(0, 3), (QList<int>{0, 1, 0}));
  QCOMPARE(outages.size(), 1);
  QVERIFY2(watched.misshown.isEmpty(), qPrintable(watched.misshown.join(", ")));
}

void WallRotationDrill::dataIsAskedForAgainWhenOld() {
  DrillService service;
  DatabaseProvider::setSettings(service.settings());
  {
    // One view alone: its data is asked for again each refresh period.
    WatchedWall alone(views({"7"}, {"Local"}), {300ms, 100ms, 400ms, 5min});
    alone.wall.start();
    QVERIFY(QTest::qWaitFor([&] { return service.pointsAnswered() >= 3; }, drill::kWaitMs));
    QCOMPARE(alone.shown, QList<int>{0});
  }
  // A clock the drill moves: the data grows old without waiting for it.
  QDateTime now = QDateTime::currentDateTime();
  WatchedWall watched(views({"7"}, {"Local"}), {10min, 100ms, 400ms, 5min}, [&] { return now; });
  watched.wall.start();
  QVERIFY(watched.waitForShown(1));
  const qint64 first = service.pointsAnswered();
  QVERIFY(!watched.wall.dataOld());
  now = now.addSecs(21 * 60);
  QVERIFY(watched.wall.dataOld());
  watched.wall.refresh();  // F5
  QVERIFY(QTest::qWaitFor([&] { return service.pointsAnswered() > first && !watched.wall.dataOld(); },
                          drill::kWaitMs));
  QCOMPARE(watched.wall.shown()->answeredAt, now);
  QCOMPARE(watched.wall.shown()->points.constFirst().puntos_reales, static_cast<double>(first + 1));
}

void WallRotationDrill::rotationStoresNothing() {
  DrillService service;
  DatabaseProvider::setSettings(service.settings());
  WatchedWall watched(views({"7", "9"}, {"Local", "Todos"}));
  watched.wall.start();
  watched.wall.next();
  QVERIFY(watched.waitForShown(5));
  QSettings* store = AppTheme::initialize();
  store->sync();
  QCOMPARE(store->allKeys(), QStringList());
}
