/*
 * Runs the registered widget tests and supplies their window, input and picture helpers.
 * Registration objects fill the list before main() starts; main() then makes, runs and destroys
 * one test at a time while the QApplication lives. Input goes to the native window handle, which
 * is null until the window has been created, so show a window before sending it clicks or keys.
 */
#include "widget_test_support.h"

#include "../support/process_exit.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTest>
#include <QWindow>

namespace widgettest {

std::unique_ptr<QWidget> makeWindow(const QSize& size) {
  auto window = std::make_unique<QWidget>();
  window->resize(size);
  window->setAutoFillBackground(true);
  return window;
}

void showAndActivate(QWidget& window) {
  window.show();
  window.activateWindow();
  // Only warns: the test goes on and its own focus checks decide.
  if (!QTest::qWaitForWindowActive(&window)) qWarning("the test window did not become active");
}

void clickAt(QWidget& window, const QPoint& pos) {
  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, pos);
}

QPoint inWindow(const QWidget& widget, const QPoint& pos) { return widget.mapTo(widget.window(), pos); }

QPoint centreInWindow(const QWidget& widget) { return inWindow(widget, widget.rect().center()); }

void pressKey(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers) {
  QTest::keyClick(window.windowHandle(), key, modifiers);
}

void flushDeletions() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

QRect colorBounds(QWidget& widget, const QColor& color) {
  const QImage image = widget.grab().toImage();
  QRect bounds;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // Uniting with the initial null rectangle gives the other one, so the first match starts the
      // bounds.
      if (image.pixelColor(x, y) == color) bounds |= QRect(x, y, 1, 1);
    }
  }
  const qreal ratio = image.devicePixelRatio();
  // The grab is in device pixels. At a ratio of 1.5, x 3 with width 5 becomes 2 to 5.33, widened
  // to 2 to 6.
  return QRectF(QPointF(bounds.topLeft()) / ratio, QSizeF(bounds.size()) / ratio).toAlignedRect();
}

void saveScreenshot(QWidget& widget, const QString& name) {
  const QString folder = qEnvironmentVariable("LUMEDRA_SCREENSHOT_DIR");
  if (folder.isEmpty()) return;
  QDir().mkpath(folder);
  const QString path = QDir(folder).filePath(name + ".png");
  if (!widget.grab().save(path)) qWarning("could not save %s", qPrintable(path));
}

std::vector<TestFactory>& registeredTests() {
  // Built on first call, so registrations from other files work in any initialization order.
  static std::vector<TestFactory> tests;
  return tests;
}

}  // namespace widgettest

int main(int argc, char** argv) {
  int failures = 0;
  {
    QApplication application(argc, argv);
    for (const widgettest::TestFactory& makeTest : widgettest::registeredTests()) {
      const std::unique_ptr<QObject> test = makeTest();
      failures += QTest::qExec(test.get(), argc, argv);
    }
  }
  // Reached after the application is destroyed.
  test_process::end(failures == 0 ? 0 : 1);
}
