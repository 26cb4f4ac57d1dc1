/*
 * Places and shows the window from a zero timer, so that the work happens once the event loop is
 * running.
 */
#include "main/window_setup.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace window_setup {
namespace {

QScreen* screenUnderPointer() {
  if (QScreen* screen = QGuiApplication::screenAt(QCursor::pos())) return screen;
  return QGuiApplication::primaryScreen();
}

void centre(QWidget& window) {
  const QScreen* screen = screenUnderPointer();
  if (!screen) return;
  QRect frame(QPoint(), window.size());
  frame.moveCenter(screen->availableGeometry().center());
  window.move(frame.topLeft());
}

}  // namespace

void schedule(QWidget& window) {
  // With the window as context, the call is dropped if the window is destroyed first, so the
  // captured reference stays valid.
  QTimer::singleShot(0, &window, [&window] { run(window); });
}

void run(QWidget& window) {
  window.setMinimumSize(650, 400);
  window.resize(800, 650);
  centre(window);
  // Changing the flags can hide a widget, so this comes before showing it.
  window.setWindowFlags(Qt::Window);  // the platform's usual title bar and buttons
  window.showMaximized();
  window.raise();
  window.activateWindow();
  window.setFocus(Qt::ActiveWindowFocusReason);
}

}  // namespace window_setup
