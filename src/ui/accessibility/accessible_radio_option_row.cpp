/*
 * Presents a painted row as a radio button, reading name, checked state and available actions from
 * the row on each query and turning actions into taps.
 */
#include "ui/accessibility/accessible_radio_option_row.h"

#include "ui/radio_option_row.h"

namespace ui {

AccessibleRadioOptionRow::AccessibleRadioOptionRow(RadioOptionRow* row)
    : QAccessibleWidget(row, QAccessible::RadioButton) {}

// The cast holds because the constructor accepts nothing but a RadioOptionRow.
RadioOptionRow* AccessibleRadioOptionRow::row() const { return static_cast<RadioOptionRow*>(widget()); }

QString AccessibleRadioOptionRow::text(QAccessible::Text t) const {
  const QString text = QAccessibleWidget::text(t);
  // An explicitly set accessible name wins; the other text kinds pass through unchanged.
  return t == QAccessible::Name && text.isEmpty() ? row()->text() : text;
}

QAccessible::State AccessibleRadioOptionRow::state() const {
  QAccessible::State state = QAccessibleWidget::state();
  state.checkable = true;
  state.checked = row()->isChecked();
  return state;
}

QStringList AccessibleRadioOptionRow::actionNames() const {
  // A disabled row offers neither toggle nor press, just what the base class lists.
  if (!row()->isEnabled()) return QAccessibleWidget::actionNames();
  return QStringList{toggleAction(), pressAction()} + QAccessibleWidget::actionNames();
}

void AccessibleRadioOptionRow::doAction(const QString& actionName) {
  if (actionName == toggleAction() || actionName == pressAction()) {
    row()->tap();
    return;
  }
  QAccessibleWidget::doAction(actionName);
}

}  // namespace ui
