/*
 * Remembers whether the keyboard or a pointing device was used last, and lets a focused widget ask
 * if it should draw its ring. One event filter on the application keeps that flag for all widgets.
 * It is installed by the first followInputModality() call that finds an application; until then
 * showsFocusRing() is false.
 */
#include "ui/focus_visibility.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

namespace ui {

namespace {

// Holding Ctrl for a Ctrl+click, say, must not bring up the ring.
bool isModifierOnly(int key) {
  return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt ||
         key == Qt::Key_Meta || key == Qt::Key_AltGr;
}

bool cameFromKeyboard(Qt::FocusReason reason) {
  return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
         reason == Qt::ShortcutFocusReason;
}

// Watches every event of the application for the last kind of input.
class InputModality : public QObject {
 public:
  explicit InputModality(QObject* parent) : QObject(parent) {}

  bool keyboardLast() const { return keyboardLast_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
        if (!isModifierOnly(static_cast<QKeyEvent*>(event)->key())) setKeyboardLast(true);
        break;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::TouchBegin:
      case QEvent::TabletPress:
        setKeyboardLast(false);
        break;
      case QEvent::FocusIn: {
        // A mouse press gives focus before the press itself is delivered.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::MouseFocusReason) setKeyboardLast(false);
        // Other reasons, such as a window being activated or a setFocus() in code, leave the flag
        // as it was.
        if (cameFromKeyboard(reason)) setKeyboardLast(true);
        break;
      }
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void setKeyboardLast(bool keyboard) {
    if (keyboard == keyboardLast_) return;
    keyboardLast_ = keyboard;
    // Only the focused widget can show a ring, so it alone needs repainting when the flag flips.
    if (QWidget* focused = QApplication::focusWidget()) focused->update();
  }

  bool keyboardLast_ = false;
};

// The filter is a child of the application and dies with it; the QPointer then reads null instead
// of dangling.
QPointer<InputModality>& modality() {
  static QPointer<InputModality> instance;
  return instance;
}

}  // namespace

void followInputModality() {
  if (modality() || !QCoreApplication::instance()) return;
  modality() = new InputModality(QCoreApplication::instance());
  QCoreApplication::instance()->installEventFilter(modality());
}

bool showsFocusRing(const QWidget& widget) {
  return widget.hasFocus() && modality() && modality()->keyboardLast();
}

}  // namespace ui
