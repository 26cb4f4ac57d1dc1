#pragma once

#include "ui/accessibility/accessible_parts.h"

#include <QAccessibleWidget>

namespace ui {

class DropdownMenu;

// The open list of a drop-down: a list with one item per entry.
class AccessibleDropdownMenu : public QAccessibleWidget {
 public:
  explicit AccessibleDropdownMenu(DropdownMenu* menu);

  int childCount() const override;
  QAccessibleInterface* child(int index) const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QAccessibleInterface* childAt(int x, int y) const override;
  QAccessibleInterface* focusChild() const override;

 private:
  DropdownMenu* menu() const;

  mutable AccessibleParts entries_;
};

}  // namespace ui
