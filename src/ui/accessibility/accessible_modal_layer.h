#pragma once

#include <QAccessibleWidget>

namespace ui {

class WindowOverlay;

// A modal layer over a window (a bottom panel, say) in the given role, named
// by its accessible name.
class AccessibleModalLayer : public QAccessibleWidget {
 public:
  AccessibleModalLayer(WindowOverlay* layer, QAccessible::Role role);

  QAccessible::State state() const override;
};

}  // namespace ui
