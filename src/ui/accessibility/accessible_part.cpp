/*
 * Answers the window, parent, place and state queries of a painted part from its owner widget,
 * guarding each one against an owner that is already destroyed.
 */
#include "ui/accessibility/accessible_part.h"

#include <QAccessible>

namespace ui {

QWindow* AccessiblePart::window() const {
  return owner_ ? owner_->window()->windowHandle() : nullptr;
}

QAccessibleInterface* AccessiblePart::parent() const {
  return owner_ ? QAccessible::queryAccessibleInterface(owner_) : nullptr;
}

QRect AccessiblePart::rect() const {
  if (!isValid()) return {};
  const QRect local = localRect();
  // Just the corner is mapped to the screen; the size carries over.
  return local.isEmpty() ? QRect() : QRect(owner_->mapToGlobal(local.topLeft()), local.size());
}

QAccessible::State AccessiblePart::state() const {
  QAccessible::State state;
  // isValid() goes first: the calls after it need a living owner and an index that still exists.
  const bool shown = isValid() && owner_->isVisible() && !localRect().isEmpty();
  state.invisible = !shown;
  state.offscreen = !shown;
  state.disabled = owner_ && !owner_->isEnabled();
  return state;
}

}  // namespace ui
