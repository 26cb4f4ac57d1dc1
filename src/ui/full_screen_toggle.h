#pragma once

#include <QByteArray>

class QWidget;

namespace ui {

// Full screen for a top-level window, and back to the size, place and state
// (maximised or not) that it had before.
class FullScreenToggle {
 public:
  void toggle(QWidget& window);
  // Does nothing when `window` is full screen already.
  void enter(QWidget& window);
  // Does nothing unless `window` is full screen.
  void leave(QWidget& window);

 private:
  QByteArray before_;
};

}  // namespace ui
