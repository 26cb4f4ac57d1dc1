#pragma once

#include "ui/accessibility/accessible_shown_text.h"

#include <QAccessibleWidget>

namespace ui {

class DropdownSelector;

// A combo box: named by its accessible name, valued by the selected label
// (also its read-only text), expandable; press and showMenu open its list.
class AccessibleDropdownSelector : public QAccessibleWidget, public AccessibleShownText {
 public:
  explicit AccessibleDropdownSelector(DropdownSelector* selector);

  QString text(QAccessible::Text t) const override;
  using AccessibleShownText::text;
  QAccessible::State state() const override;
  void* interface_cast(QAccessible::InterfaceType type) override;
  QString shownText() const override;
  QStringList actionNames() const override;
  void doAction(const QString& actionName) override;

 private:
  DropdownSelector* selector() const;
};

}  // namespace ui
