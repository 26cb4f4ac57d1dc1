#pragma once

#include "ui/accessibility/accessible_parts.h"

#include <QAccessibleWidget>

namespace ui {

class AlertDialog;

// An alert named by its title, described by its message; its children are
// the message as static text, then its button.
class AccessibleAlertDialog : public QAccessibleWidget {
 public:
  explicit AccessibleAlertDialog(AlertDialog* alert);

  QString text(QAccessible::Text t) const override;
  QAccessible::State state() const override;
  int childCount() const override;
  QAccessibleInterface* child(int index) const override;
  int indexOfChild(const QAccessibleInterface* child) const override;

 private:
  AlertDialog* alert() const;

  mutable AccessibleParts message_;
};

}  // namespace ui
