/*
 * Hides the pointer across the application once the mouse has been idle for the set time, using an
 * event filter, a single-shot timer and Qt's override cursor.
 */
#include "ui/idle_cursor.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>

namespace ui {

IdleCursor::IdleCursor(std::chrono::milliseconds idle, QObject* parent) : QObject(parent) {
  idle_.setSingleShot(true);
  idle_.setInterval(idle);
  connect(&idle_, &QTimer::timeout, this, &IdleCursor::hide);
}

// The override cursor belongs to the application, so a hidden pointer would otherwise stay hidden
// after this object is gone.
IdleCursor::~IdleCursor() { setOn(false); }

void IdleCursor::setOn(bool on) {
  if (on == on_) return;
  on_ = on;
  if (on) {
    qApp->installEventFilter(this);
    idle_.start();
  } else {
    qApp->removeEventFilter(this);
    idle_.stop();
    show();
  }
}

bool IdleCursor::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
      show();
      // Restarts the countdown from zero with the full interval.
      idle_.start();
      break;
    case QEvent::KeyPress:
      // Keys are input too, but only the mouse wants to see its pointer.
      if (!hidden_) idle_.start();
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

void IdleCursor::hide() {
  // Override cursors stack; this guard pairs one set with one restore.
  if (hidden_) return;
  hidden_ = true;
  QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
}

void IdleCursor::show() {
  if (!hidden_) return;
  hidden_ = false;
  QGuiApplication::restoreOverrideCursor();
}

}  // namespace ui
