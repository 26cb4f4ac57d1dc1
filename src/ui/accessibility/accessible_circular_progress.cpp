/*
 * Reports the widget as a progress bar and adds the busy flag to the base state at each call,
 * whatever the widget is doing.
 */
#include "ui/accessibility/accessible_circular_progress.h"

#include "ui/circular_progress.h"

namespace ui {

AccessibleCircularProgress::AccessibleCircularProgress(CircularProgress* progress)
    : QAccessibleWidget(progress, QAccessible::ProgressBar) {}

QAccessible::State AccessibleCircularProgress::state() const {
  QAccessible::State state = QAccessibleWidget::state();
  state.busy = true;
  return state;
}

}  // namespace ui
