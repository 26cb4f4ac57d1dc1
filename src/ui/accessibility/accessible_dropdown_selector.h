#pragma once

#include <QAccessibleWidget>

namespace ui {

class DropdownSelector;

// A combo box: named by its accessible name, valued by the selected label,
// expandable; press and showMenu open its list.
class AccessibleDropdownSelector : public QAccessibleWidget {
 public:
  explicit AccessibleDropdownSelector(DropdownSelector* selector);

  QString text(QAccessible::Text t) const override;
  QAccessible::State state() const override;
  QStringList actionNames() const override;
  void doAction(const QString& actionName) override;

 private:
  DropdownSelector* selector() const;
};

}  // namespace ui
