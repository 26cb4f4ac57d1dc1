/*
 * Presents the entries of a drop-down list, which are drawn rather than being widgets, as children
 * numbered like the menu's labels. The count is read from the labels at each call, and entries_
 * holds the factory for the parts.
 */
#include "ui/accessibility/accessible_dropdown_menu.h"

#include "ui/accessibility/accessible_menu_entry.h"
#include "ui/dropdown_menu.h"

namespace ui {

AccessibleDropdownMenu::AccessibleDropdownMenu(DropdownMenu* menu)
    : QAccessibleWidget(menu, QAccessible::List),
      entries_([menu](int index) { return new AccessibleMenuEntry(menu, index); }) {}

DropdownMenu* AccessibleDropdownMenu::menu() const { return static_cast<DropdownMenu*>(widget()); }

int AccessibleDropdownMenu::childCount() const { return static_cast<int>(menu()->labels().size()); }

QAccessibleInterface* AccessibleDropdownMenu::child(int index) const {
  return index < childCount() ? entries_.at(index) : nullptr;
}

int AccessibleDropdownMenu::indexOfChild(const QAccessibleInterface* child) const {
  return entries_.indexOf(child);
}

QAccessibleInterface* AccessibleDropdownMenu::childAt(int x, int y) const {
  // The point arrives in screen coordinates while entryRect is tested in the menu's own, so it is
  // converted once before the loop.
  const QPoint local = menu()->mapFromGlobal(QPoint(x, y));
  for (int index = 0; index < childCount(); ++index) {
    if (menu()->entryRect(index).contains(local)) return child(index);
  }
  return nullptr;
}

QAccessibleInterface* AccessibleDropdownMenu::focusChild() const {
  // Focus follows the highlighted entry, not the chosen one.
  return menu()->hasFocus() ? child(menu()->highlightedIndex()) : nullptr;
}

}  // namespace ui
