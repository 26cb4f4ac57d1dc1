/*
 * Tells screen readers which inner item of a painted widget has the focus, at once or on the next
 * event loop pass.
 */
#include "ui/accessibility/announce_focus_child.h"

#include <QAccessible>
#include <QTimer>
#include <QWidget>

namespace ui {

void announceFocusChild(QWidget& widget) {
  if (!QAccessible::isActive()) return;
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&widget);
  QAccessibleInterface* focused = iface ? iface->focusChild() : nullptr;
  if (!focused) return;
  QAccessibleEvent event(&widget, QAccessible::Focus);
  event.setChild(iface->indexOfChild(focused));
  QAccessible::updateAccessibility(&event);
}

void announceFocusChildAfterQt(QWidget& widget) {
  // With the widget as context, Qt drops the call if the widget is destroyed first, so the
  // captured reference is not used afterwards.
  QTimer::singleShot(0, &widget, [&widget] { announceFocusChild(widget); });
}

}  // namespace ui
