// F11 on a wall screen, under a real window manager (run through
// run_under_window_manager.sh): the chart takes the screen below the
// toolbar, the dashboard goes on working, and Esc or F11 give the window
// back its place and size.

#include "components/goals_editor.h"
#include "screen_fixture.h"
#include "support/private_config.h"
#include "ui/dropdown_selector.h"
#include "ui/round_icon_button.h"
#include "ui/stacked_bar_chart.h"

#include <QLabel>
#include <QScreen>

class FullScreenTest : public QObject {
  Q_OBJECT

  static constexpr int kWaitMs = ScreenFixture::kWaitMs;
  static constexpr QRect kNormal{120, 90, 900, 600};
  std::unique_ptr<ScreenFixture> f_;

  QWidget& window() const { return *f_->window; }

  // Where the window manager leaves the window before full screen.
  bool placed(bool maximised) {
    if (!maximised) {
      window().setGeometry(kNormal);
      return QTest::qWaitFor([&] { return window().geometry() == kNormal; }, kWaitMs);
    }
    window().showMaximized();
    // The manager resizes and moves in separate steps; the window spanning
    // the available area from side to side and to its bottom is the end of
    // both, whatever frame the manager draws around it.
    const QRect available = window().screen()->availableGeometry();
    return QTest::qWaitFor(
        [&] {
          const QRect inside = window().geometry();
          return window().isMaximized() && inside.left() == available.left() &&
                 inside.right() == available.right() && inside.bottom() == available.bottom();
        },
        kWaitMs);
  }

  std::size_t pointsRequests() const { return f_->service->actions("consultaPuntos").size(); }

 private slots:
  void init() { f_ = std::make_unique<ScreenFixture>(); }
  void cleanup() { f_.reset(); }

  void fullScreenAndBack_data() {
    QTest::addColumn<bool>("maximised");
    QTest::addColumn<int>("leavingKey");
    QTest::newRow("normal window, Esc") << false << int(Qt::Key_Escape);
    QTest::newRow("normal window, F11 again") << false << int(Qt::Key_F11);
    QTest::newRow("maximised window, Esc") << true << int(Qt::Key_Escape);
  }

  void fullScreenAndBack() {
    QFETCH(bool, maximised);
    QFETCH(int, leavingKey);
    f_->open({900, 600}, true, std::chrono::milliseconds(300));
    QVERIFY(placed(maximised));
    const QRect before = window().geometry();
    const int chartBefore = f_->screen->chart()->height();

    f_->key(Qt::Key_F11);
    const QRect wholeScreen = window().screen()->geometry();
    QVERIFY(QTest::qWaitFor([&] { return window().isFullScreen() && window().geometry() == wholeScreen; }, kWaitMs));
    QVERIFY(f_->screen->selector()->isVisible());  // the toolbar stays
    QVERIFY(!f_->screen->versionLabel()->isVisible());
    QVERIFY(f_->screen->chart()->height() > chartBefore);
    const QRect chart(f_->screen->chart()->mapTo(&window(), QPoint()), f_->screen->chart()->size());
    QCOMPARE(chart.bottom(), wholeScreen.height() - 1 - 10);
    f_->screen->chart()->finishAppearance();
    widgettest::saveScreenshot(window(), maximised ? "screen-full-screen-from-maximised" : "screen-full-screen");

    // The refresh goes on, and the goals panel opens over the wall.
    const std::size_t requests = pointsRequests();
    QVERIFY(QTest::qWaitFor([&] { return pointsRequests() > requests; }, kWaitMs));
    f_->click(*f_->screen->goalsButton());
    QVERIFY(f_->screen->goalsPanel() && f_->screen->goalsPanel()->isOpen());
    f_->key(Qt::Key_Escape);  // closes the panel, not full screen
    QVERIFY(QTest::qWaitFor([&] { return !f_->screen->goalsPanel(); }, kWaitMs));
    QVERIFY(window().isFullScreen());

    f_->key(Qt::Key(leavingKey));
    const bool back =
        QTest::qWaitFor([&] { return !window().isFullScreen() && window().geometry() == before; }, kWaitMs);
    QVERIFY2(back, qPrintable(QStringLiteral("before %1,%2 %3x%4, after %5,%6 %7x%8, state %9")
                                  .arg(before.x()).arg(before.y()).arg(before.width()).arg(before.height())
                                  .arg(window().x()).arg(window().y()).arg(window().width()).arg(window().height())
                                  .arg(int(window().windowState()))));
    QCOMPARE(window().isMaximized(), maximised);
    QVERIFY(f_->screen->versionLabel()->isVisible());
    QCOMPARE(f_->screen->chart()->height(), chartBefore);
    QVERIFY(f_->waitIdle());
  }
};

static const PrivateConfigFolder config;
static widgettest::Registration<FullScreenTest> registration;

#include "full_screen_test.moc"
