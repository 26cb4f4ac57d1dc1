#pragma once

#include <QAbstractButton>
#include <QKeyEvent>

namespace ui {

// Enter and Return click our buttons as Space does (QAbstractButton handles Space only).
// Returns whether the key was taken.
inline bool clickOnEnterKey(QAbstractButton& button, QKeyEvent* event) {
  const bool enterKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (!enterKey || event->isAutoRepeat()) return false;
  button.click();
  event->accept();
  return true;
}

}  // namespace ui
