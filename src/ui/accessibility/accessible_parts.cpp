/*
 * Makes a part's interface the first time its index is asked for, then keeps just the registered
 * id and looks the pointer up again on later calls.
 */
#include "ui/accessibility/accessible_parts.h"

#include <QAccessibleInterface>

namespace ui {

AccessibleParts::~AccessibleParts() {
  for (const QAccessible::Id id : ids_) {
    if (id != 0) QAccessible::deleteAccessibleInterface(id);
  }
}

QAccessibleInterface* AccessibleParts::at(int index) {
  if (index < 0) return nullptr;
  const auto slot = static_cast<std::size_t>(index);
  // Skipped indices stay 0: at(3) on an empty list makes four slots but registers one part.
  if (ids_.size() <= slot) ids_.resize(slot + 1, 0);
  if (ids_[slot] == 0) ids_[slot] = QAccessible::registerAccessibleInterface(make_(index));
  QAccessibleInterface* part = QAccessible::accessibleInterface(ids_[slot]);
  // An invalid part keeps its id, so it comes back should its index exist again.
  return part && part->isValid() ? part : nullptr;
}

int AccessibleParts::indexOf(const QAccessibleInterface* part) const {
  if (!part) return -1;
  for (std::size_t i = 0; i < ids_.size(); ++i) {
    if (ids_[i] != 0 && QAccessible::accessibleInterface(ids_[i]) == part) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace ui
