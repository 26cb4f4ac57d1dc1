// The wall against the real service on loopback: four views at 2 s each, the
// service stopped for 30 s and started again. No dialog may open at any
// point, the banner must show, fresh data must be on screen within a minute
// of the restart, and the service must have been asked each view's goals
// before its points.

#include "backend/database_connect.h"
#include "components/consultaOperadores.h"
#include "components/wall_header.h"
#include "service_process.h"
#include "theme_locale/app_theme.h"
#include "ui/alert_banner.h"
#include "ui/accessibility/accessible_widgets.h"
#include "ui/widget_test_support.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {

constexpr int kStartMs = 60000;
constexpr auto kOutage = 30s;
// The longest wait between retries, and some room for the retry itself.
constexpr int kRecoveryMs = 60000 + 15000;

// Every open dialog or alert a screen reader would find in `window`.
QStringList openDialogs(QAccessibleInterface* node) {
  QStringList found;
  if (!node) return found;
  const auto role = node->role();
  if ((role == QAccessible::Dialog || role == QAccessible::AlertMessage) && !node->state().invisible) {
    found.append(node->text(QAccessible::Name));
  }
  for (int i = 0; i < node->childCount(); ++i) found += openDialogs(node->child(i));
  return found;
}

}  // namespace

class WallLiveTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QWidget> window_;
  consultaOperadores* screen_ = nullptr;
  QStringList dialogsSeen_;

  // Waits for `done`, looking for dialogs all the while.
  bool waitWatching(const std::function<bool()>& done, int timeoutMs) {
    return QTest::qWaitFor(
        [&] {
          dialogsSeen_ += openDialogs(QAccessible::queryAccessibleInterface(window_.get()));
          return done();
        },
        timeoutMs);
  }
  void watchFor(qint64 ms) { (void)waitWatching([] { return false; }, static_cast<int>(ms)); }

 private slots:
  void initTestCase() { ui::installAccessibleWidgets(); }

  void theWallRidesOutARestartOfTheService() {
#ifndef LUMEDRA_SERVICE_EXECUTABLE
    QSKIP("lumedra-service is not part of this build (LUMEDRA_BUILD_SERVICE=OFF)");
#else
    ServiceProcess service(QStringLiteral(LUMEDRA_SERVICE_EXECUTABLE), QStringLiteral(LUMEDRA_TEST_CERTS_DIR));
    QVERIFY2(service.start(), qPrintable(service.log()));
    DatabaseProvider::setSettings(service.clientSettings());
    AppTheme::initialize()->clear();

    window_ = widgettest::makeWindow({1100, 700});
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    screen_ = new consultaOperadores(std::make_unique<consultaOperadoresState>(10s));
    layout->addWidget(screen_);
    widgettest::showAndActivate(*window_);
    QVERIFY(waitWatching([&] { return !screen_->state().cargando && !screen_->state().consultando; }, kStartMs));
    // The window's own requests, before the wall's: the list, the goals, the
    // points and their comparison with the previous period.
    constexpr int kWindowsOwn = 4;
    QVERIFY(waitWatching([&] { return service.actionsLogged().size() == kWindowsOwn; }, kStartMs));

    // The demo data's first two branches, under two filters, 2 s each.
    WallChoice choice;
    choice.sucursales = {{QStringLiteral("12"), 2}, {QStringLiteral("27"), 2}};
    choice.filtros = {QStringLiteral("Local"), QStringLiteral("Foráneo")};
    screen_->iniciaModoPared(choice);
    WallRotation* wall = screen_->wall();
    QVERIFY(wall);
    QSet<int> seen;
    QVERIFY(waitWatching(
        [&] {
          if (wall->current()) seen.insert(*wall->current());
          return seen.size() == 4;
        },
        kStartMs));

    service.stop();
    QElapsedTimer outage;
    outage.start();
    QVERIFY(waitWatching([&] { return wall->offline(); }, kStartMs));
    QVERIFY(screen_->wallHeader()->banner()->isVisible());
    QVERIFY(screen_->wallHeader()->banner()->text().startsWith(QStringLiteral("Sin conexión con el servicio")));
    watchFor(std::chrono::milliseconds(kOutage).count() - outage.elapsed());
    QVERIFY(wall->offline());
    QVERIFY(wall->shown());  // the last good chart stays

    QVERIFY2(service.start(), qPrintable(service.log()));
    const QDateTime restarted = QDateTime::currentDateTime();
    QVERIFY(waitWatching(
        [&] {
          return !wall->offline() && wall->shown() && wall->shown()->answeredAt >= restarted &&
                 !screen_->wallHeader()->banner()->isVisible();
        },
        kRecoveryMs));
    QCOMPARE(dialogsSeen_, QStringList());

    // Each view's goals, then its points, one view at a time.
    const QStringList actions = service.actionsLogged().mid(kWindowsOwn);
    QVERIFY2(actions.count(QStringLiteral("consultaPuntos")) >= 4, qPrintable(actions.join(' ')));
    for (qsizetype i = 0; i < actions.size(); ++i) {
      if (actions[i] != QStringLiteral("consultaPuntos")) continue;
      QVERIFY2(i > 0 && actions[i - 1] == QStringLiteral("consultaMetas"), qPrintable(actions.join(' ')));
    }
    screen_->terminaModoPared();
    window_.reset();
    widgettest::flushDeletions();
#endif
  }
};

static widgettest::Registration<WallLiveTest> registration;
#include "wall_live_test.moc"
