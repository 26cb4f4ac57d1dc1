/*
 * Presents an alert to assistive technology as a modal widget with one extra child, its message,
 * placed before the widget's own children. The message is no widget, so message_ holds a factory
 * for it, and child and indexOfChild shift the base class's indexes by one in opposite directions.
 */
#include "ui/accessibility/accessible_alert_dialog.h"

#include "ui/accessibility/accessible_part.h"
#include "ui/alert_dialog.h"

namespace ui {

namespace {

// Asks the dialog for its text and rectangle at each call, so it holds no copy that could go
// stale.
class AlertMessage : public AccessiblePart {
 public:
  explicit AlertMessage(AlertDialog* alert) : AccessiblePart(alert, 0) {}

  QAccessible::Role role() const override { return QAccessible::StaticText; }
  QString text(QAccessible::Text t) const override {
    return t == QAccessible::Name && isValid() ? alert()->message() : QString();
  }

 protected:
  bool exists() const override { return true; }
  QRect localRect() const override { return alert()->messageRect(); }

 private:
  AlertDialog* alert() const { return static_cast<AlertDialog*>(owner()); }
};

}  // namespace

AccessibleAlertDialog::AccessibleAlertDialog(AlertDialog* alert)
    : QAccessibleWidget(alert, QAccessible::AlertMessage),
      message_([alert](int) { return new AlertMessage(alert); }) {}

AlertDialog* AccessibleAlertDialog::alert() const { return static_cast<AlertDialog*>(widget()); }

QString AccessibleAlertDialog::text(QAccessible::Text t) const {
  if (t == QAccessible::Name) return alert()->title();
  if (t == QAccessible::Description) return alert()->message();
  return QAccessibleWidget::text(t);
}

QAccessible::State AccessibleAlertDialog::state() const {
  QAccessible::State state = QAccessibleWidget::state();
  state.modal = true;
  return state;
}

int AccessibleAlertDialog::childCount() const { return 1 + QAccessibleWidget::childCount(); }

QAccessibleInterface* AccessibleAlertDialog::child(int index) const {
  // Index 0 is the message; index 1 becomes the base class's child 0.
  return index == 0 ? message_.at(0) : QAccessibleWidget::child(index - 1);
}

int AccessibleAlertDialog::indexOfChild(const QAccessibleInterface* child) const {
  if (message_.indexOf(child) == 0) return 0;
  const int widgetIndex = QAccessibleWidget::indexOfChild(child);
  // A -1 from the base class must stay -1: adding one would report an unknown child as index 0,
  // the message.
  return widgetIndex < 0 ? -1 : widgetIndex + 1;
}

}  // namespace ui
