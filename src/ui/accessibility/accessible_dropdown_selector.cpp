/*
 * Presents a drop-down's closed field as a combo box. The selected label is the one source for
 * both the value and the text interface, and whether the list is open is asked of the selector at
 * each call.
 */
#include "ui/accessibility/accessible_dropdown_selector.h"

#include "ui/dropdown_selector.h"

namespace ui {

AccessibleDropdownSelector::AccessibleDropdownSelector(DropdownSelector* selector)
    : QAccessibleWidget(selector, QAccessible::ComboBox) {}

DropdownSelector* AccessibleDropdownSelector::selector() const {
  return static_cast<DropdownSelector*>(widget());
}

QString AccessibleDropdownSelector::shownText() const { return selector()->selectedLabel(); }

QString AccessibleDropdownSelector::text(QAccessible::Text t) const {
  if (t == QAccessible::Value) return shownText();
  return QAccessibleWidget::text(t);
}

void* AccessibleDropdownSelector::interface_cast(QAccessible::InterfaceType type) {
  // The cast matters because the result is a void pointer: with two base classes, the text
  // interface lies at its own address within the object, and the caller will use the pointer as
  // exactly that type.
  if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
  return QAccessibleWidget::interface_cast(type);
}

QAccessible::State AccessibleDropdownSelector::state() const {
  QAccessible::State state = QAccessibleWidget::state();
  state.expandable = true;
  state.expanded = selector()->isMenuOpen();
  // Derived from expanded, so exactly one of the two flags is set.
  state.collapsed = !state.expanded;
  state.hasPopup = true;
  return state;
}

QStringList AccessibleDropdownSelector::actionNames() const {
  // A disabled selector does not list the two actions that open its list.
  if (!selector()->isEnabled()) return QAccessibleWidget::actionNames();
  return QStringList{pressAction(), showMenuAction()} + QAccessibleWidget::actionNames();
}

void AccessibleDropdownSelector::doAction(const QString& actionName) {
  if (actionName == pressAction() || actionName == showMenuAction()) {
    selector()->openMenu();
    return;
  }
  QAccessibleWidget::doAction(actionName);
}

}  // namespace ui
