/*
 * Marks an overlay as modal for assistive technology, adding that flag to the state Qt already
 * computes for the widget.
 */
#include "ui/accessibility/accessible_modal_layer.h"

#include "ui/window_overlay.h"

namespace ui {

AccessibleModalLayer::AccessibleModalLayer(WindowOverlay* layer, QAccessible::Role role)
    : QAccessibleWidget(layer, role) {}

QAccessible::State AccessibleModalLayer::state() const {
  QAccessible::State state = QAccessibleWidget::state();
  state.modal = true;
  return state;
}

}  // namespace ui
