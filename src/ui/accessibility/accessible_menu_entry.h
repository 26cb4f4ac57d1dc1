#pragma once

#include "ui/accessibility/accessible_acting_part.h"

namespace ui {

class DropdownMenu;

// One entry of an open drop-down list: selected when it is the current
// value, focused when highlighted; press chooses it.
class AccessibleMenuEntry : public AccessibleActingPart {
 public:
  AccessibleMenuEntry(DropdownMenu* menu, int index);

  QAccessible::Role role() const override { return QAccessible::ListItem; }
  QString text(QAccessible::Text t) const override;
  QAccessible::State state() const override;

  QStringList actionNames() const override;
  void doAction(const QString& actionName) override;

 protected:
  bool exists() const override;
  QRect localRect() const override;

 private:
  DropdownMenu* menu() const;
};

}  // namespace ui
