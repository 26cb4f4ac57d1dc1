/*
 * Presents one drop-down entry by its index, reading label, place and state from the menu at each
 * call, and lets press choose it.
 */
#include "ui/accessibility/accessible_menu_entry.h"

#include "ui/dropdown_menu.h"

namespace ui {

AccessibleMenuEntry::AccessibleMenuEntry(DropdownMenu* menu, int index) : AccessibleActingPart(menu, index) {}

DropdownMenu* AccessibleMenuEntry::menu() const { return static_cast<DropdownMenu*>(owner()); }

bool AccessibleMenuEntry::exists() const { return index() < menu()->labels().size(); }

QRect AccessibleMenuEntry::localRect() const { return menu()->entryRect(index()); }

QString AccessibleMenuEntry::text(QAccessible::Text t) const {
  return t == QAccessible::Name && isValid() ? menu()->labels().at(index()) : QString();
}

QAccessible::State AccessibleMenuEntry::state() const {
  QAccessible::State state = AccessiblePart::state();
  state.selectable = true;
  // An index past the labels is reported as selectable only, without being compared with the
  // menu's indexes.
  if (!isValid()) return state;
  // Selected and focused are separate: with entry 1 current and the highlight moved to 3, entry 1
  // is selected and entry 3 focused.
  state.selected = index() == menu()->currentIndex();
  state.focusable = true;
  state.focused = menu()->hasFocus() && index() == menu()->highlightedIndex();
  return state;
}

QStringList AccessibleMenuEntry::actionNames() const { return {pressAction()}; }

void AccessibleMenuEntry::doAction(const QString& actionName) {
  // A press that arrives once the list has closed does nothing.
  if (actionName == pressAction() && menu()->isOpen()) menu()->choose(index());
}

}  // namespace ui
