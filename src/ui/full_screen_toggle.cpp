#include "ui/full_screen_toggle.h"

#include <QWidget>

namespace ui {

void FullScreenToggle::toggle(QWidget& window) {
  if (window.isFullScreen()) return leave(window);
  enter(window);
}

void FullScreenToggle::enter(QWidget& window) {
  if (window.isFullScreen()) return;
  before_ = window.saveGeometry();
  window.showFullScreen();
}

void FullScreenToggle::leave(QWidget& window) {
  if (!window.isFullScreen()) return;
  window.showNormal();
  // Puts back the place and size, and maximises again a window that was.
  if (!window.restoreGeometry(before_)) qWarning("the window's geometry before full screen could not be restored");
}

}  // namespace ui
