/*
 * Drives ui::BottomPanel in a real top-level window with simulated clicks and keys. Each test
 * builds a Screen, constructs a panel from that screen's field, hands it content and opens it.
 * Tests that depend on the panel's position first wait until its bottom edge reaches the window's
 * last row of pixels. The expected rectangles assume that makeWindow() gives a window of 800 by
 * 600.
 */
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "ui/bottom_panel.h"
#include "widget_test_support.h"

using namespace widgettest;

namespace {

// Content whose size hint is exactly `height` high.
QWidget* contentOfHeight(int height) {
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  // A style's default margins would add to the size hint, which must equal the spacing alone.
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addSpacing(height);
  return content;
}

// A small form like the ones the panel is meant for: a title, two fields, a button.
struct Form {
  // The widgets start without a parent; adding them to the layout makes them children of
  // `content`, which then deletes them. They are added in the order first, second, save, the Tab
  // order keepsKeyboardFocusInside() expects.
  QWidget* content = new QWidget;
  QLineEdit* first = new QLineEdit("1,500");
  QLineEdit* second = new QLineEdit("3,000");
  QPushButton* save = new QPushButton("Guardar");

  Form() {
    auto* layout = new QVBoxLayout(content);
    // Wide margins leave bare panel around the fields: closesBy() clicks 40 right and 10 down from
    // the panel's corner, which lands in the margin and on no field.
    layout->setContentsMargins(100, 30, 100, 30);
    auto* title = new QLabel("Configura metas");
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    layout->addWidget(first);
    layout->addWidget(second);
    layout->addWidget(save);
  }
};

// A window with a field of its own under the panel.
struct Screen {
  // Must stay above `field`, whose initialiser already needs the window as its parent.
  std::unique_ptr<QWidget> window = makeWindow();
  QLineEdit* field = new QLineEdit(window.get());

  Screen() {
    field->setGeometry(10, 10, 200, 30);
    showAndActivate(*window);
    // Focus is set once the window is active, so it really takes hold; closesBy() expects it back
    // here after closing.
    field->setFocus();
  }
};

}  // namespace

class BottomPanelTest : public QObject {
  Q_OBJECT

 private slots:
  // The gesture names are matched by the ifs in closesBy(); a name without an if there would do
  // nothing.
  void closesBy_data() {
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<bool>("closes");
    QTest::newRow("click on the dimmed area") << "dimmed" << true;
    QTest::newRow("Esc in a field of the panel") << "escape" << true;
    QTest::newRow("close()") << "close" << true;
    QTest::newRow("click on the panel") << "panel" << false;
  }

  void closesBy() {
    QFETCH(QString, gesture);
    QFETCH(bool, closes);
    Screen screen;
    ui::BottomPanel panel(screen.field);
    Form form;
    panel.setContent(form.content);
    QSignalSpy closed(&panel, &ui::BottomPanel::closed);
    const QFuture<void> future = panel.open();
    QVERIFY(panel.isOpen());
    QCOMPARE(QApplication::focusWidget(), form.first);
    // QRect::bottom() is top + height - 1, so a window 600 high gives 599. The click on the panel
    // below takes its point from panelRect(), so the panel must have arrived first.
    QTRY_COMPARE(panel.panelRect().bottom(), screen.window->height() - 1);

    // Near the top of the window, which is outside the panel as long as the form is less than 580
    // high.
    if (gesture == "dimmed") clickAt(*screen.window, QPoint(400, 20));
    if (gesture == "escape") pressKey(*screen.window, Qt::Key_Escape);
    if (gesture == "close") panel.close();
    if (gesture == "panel") clickAt(*screen.window, panel.panelRect().topLeft() + QPoint(40, 10));

    // Checked without waiting: the state, the future, the signal and the focus must all have
    // changed by the time the gesture returns.
    QCOMPARE(panel.isOpen(), !closes);
    QCOMPARE(future.isFinished(), closes);
    QCOMPARE(closed.count(), closes ? 1 : 0);
    QCOMPARE(QApplication::focusWidget(), closes ? screen.field : form.first);
  }

  void isAsTallAsItsContentUpToTheWindow_data() {
    QTest::addColumn<int>("contentHeight");
    QTest::addColumn<int>("panelHeight");
    QTest::newRow("short content") << 200 << 200;
    QTest::newRow("content as tall as the window") << 600 << 600;
    QTest::newRow("content taller than the window") << 2000 << 600;
  }

  void isAsTallAsItsContentUpToTheWindow() {
    QFETCH(int, contentHeight);
    QFETCH(int, panelHeight);
    Screen screen;
    ui::BottomPanel panel(screen.field);
    panel.setContent(contentOfHeight(contentHeight));
    panel.open();
    QTRY_COMPARE(panel.panelRect().bottom(), screen.window->height() - 1);
    // The panel sits on the bottom edge: content 200 high gives a top of 600 - 200 = 400, and
    // content 2000 high is cut to 600 with the top at 0.
    QCOMPARE(panel.panelRect(), QRect(0, 600 - panelHeight, 800, panelHeight));
    QCOMPARE(panel.content()->geometry(), panel.panelRect());
  }

  void followsWindowResizesAndContentChanges() {
    Screen screen;
    ui::BottomPanel panel(screen.field);
    panel.setContent(contentOfHeight(300));
    panel.open();
    QTRY_COMPARE(panel.panelRect().bottom(), screen.window->height() - 1);

    // The content wants 300 but the window now has 250, so the panel fills it. There is no wait
    // here: an open panel has to follow at once.
    screen.window->resize(700, 250);
    QCOMPARE(panel.panelRect(), QRect(0, 0, 700, 250));
    screen.window->resize(800, 600);
    // Content replaced while open resizes the panel straight away: 600 - 120 puts its top at 480.
    panel.setContent(contentOfHeight(120));
    QCOMPARE(panel.panelRect(), QRect(0, 480, 800, 120));
  }

  void keepsKeyboardFocusInside() {
    Screen screen;
    ui::BottomPanel panel(screen.field);
    Form form;
    panel.setContent(form.content);
    panel.open();
    // Focus starts on `first`. The third Tab wraps from the button back to `first` instead of
    // leaving for the window's own field.
    const QList<QWidget*> expected = {form.second, form.save, form.first, form.second};
    for (QWidget* next : expected) {
      pressKey(*screen.window, Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), next);
    }
    pressKey(*screen.window, Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), form.first);
  }

  void canOpenAgainAfterClosing() {
    Screen screen;
    ui::BottomPanel panel(screen.field);
    panel.setContent(contentOfHeight(100));
    const QFuture<void> first = panel.open();
    // Opening while already open still returns a future that the next close() finishes. Opening
    // after a close must return a fresh one: `second` is pending while `first` stays finished.
    const QFuture<void> reopened = panel.open();
    panel.close();
    QVERIFY(reopened.isFinished());
    const QFuture<void> second = panel.open();
    QVERIFY(first.isFinished());
    QVERIFY(!second.isFinished());
    pressKey(*screen.window, Qt::Key_Escape);
    QVERIFY(second.isFinished());
  }

  void screenshot() {
    Screen screen;
    ui::BottomPanel panel(screen.field);
    Form form;
    panel.setContent(form.content);
    panel.open();
    QTRY_COMPARE(panel.panelRect().bottom(), screen.window->height() - 1);
    saveScreenshot(*screen.window, "bottom-panel-open");
  }
};

static const Registration<BottomPanelTest> registration;

#include "bottom_panel_test.moc"
