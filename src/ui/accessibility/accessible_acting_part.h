#pragma once

#include "ui/accessibility/accessible_part.h"

namespace ui {

// A part that can be acted on (pressed, toggled) as well as read.
class AccessibleActingPart : public AccessiblePart, public QAccessibleActionInterface {
 public:
  using AccessiblePart::AccessiblePart;

  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                : nullptr;
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

}  // namespace ui
