/*
 * Builds the root window once and takes it through maximising, restoring, shrinking and maximising
 * again. Qt Test runs the slots in the order they are declared, and each leaves the shared window
 * as the next one finds it, so moving a slot changes what the others start from. Size and state
 * are polled for up to five seconds because a window manager applies them later.
 */
#include "backend/database_connect.h"
#include "main/my_app.h"
#include "main/window_setup.h"
#include "support/private_config.h"
#include "support/scripted_https_server.h"

#include <QApplication>
#include <QScreen>
#include <QTest>

// The root window as start-up leaves it. Runs offscreen and, through
// run_under_window_manager.sh, in a real X server with a window manager.
class WindowTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QWidget> window_;

 private slots:
  void initTestCase() {
    // Nothing answers: the dashboard stays on its loading view.
    ServiceSettings nowhere = DatabaseProvider::settings();
    // Public and local address share one unused port, so neither can reach a service.
    const QString url = QStringLiteral("https://127.0.0.1:%1/").arg(ScriptedHttpsServer::unusedPort());
    nowhere.publicUrl = QUrl(url);
    nowhere.localUrl = QUrl(url);
    DatabaseProvider::setSettings(nowhere);
    AppTheme::initialize();
    window_ = MyApp().createState()->build();
    window_setup::schedule(*window_);
    QVERIFY(!window_->isVisible());  // shown by the set-up, once the event loop runs
    QVERIFY(QTest::qWaitFor([&] { return window_->isVisible(); }, 5000));
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  }

  void cleanupTestCase() { window_.reset(); }

  void isTitledAndMaximised() {
    QCOMPARE(window_->windowTitle(), QStringLiteral("Virento - Lumedra"));
    QVERIFY(QTest::qWaitFor([&] { return window_->isMaximized(); }, 5000));
    QVERIFY(window_->isVisible());
    QCOMPARE(window_->minimumSize(), QSize(650, 400));
    const QRect available = window_->screen()->availableGeometry();
    // Two pixels of slack: on a 1920 wide area, 1918 is enough.
    QVERIFY(QTest::qWaitFor([&] { return window_->frameGeometry().width() >= available.width() - 2; }, 5000));
  }

  void restoresToItsSizeCentred() {
    window_->showNormal();
    QVERIFY(QTest::qWaitFor([&] { return !window_->isMaximized(); }, 5000));
    QVERIFY(QTest::qWaitFor([&] { return window_->size() == QSize(800, 650); }, 5000));
    const QRect available = window_->screen()->availableGeometry();
    // Manhattan length adds both offsets, so 25 across and 15 down just passes. geometry() leaves
    // out the frame, whose title bar pushes the centre down.
    QVERIFY(QTest::qWaitFor(
        [&] { return (window_->geometry().center() - available.center()).manhattanLength() <= 40; }, 5000));
  }

  void cannotShrinkBelowItsMinimum() {
    // Both sides are below the minimum, so the request must end at 650 by 400 and not be ignored.
    window_->resize(300, 200);
    QVERIFY(QTest::qWaitFor([&] { return window_->size() == QSize(650, 400); }, 5000));
  }

  void isActive() {
    window_->showMaximized();
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
  }
};

// A static object, constructed before main() and so before the QApplication that QTEST_MAIN
// creates.
static const PrivateConfigFolder config;
QTEST_MAIN(WindowTest)

#include "window_test.moc"
