/*
 * Presents a painted icon button as a push button, taking its name, pressed state and actions from
 * the live widget and turning a press into a click.
 */
#include "ui/accessibility/accessible_round_icon_button.h"

#include "ui/round_icon_button.h"

namespace ui {

AccessibleRoundIconButton::AccessibleRoundIconButton(RoundIconButton* button)
    : QAccessibleWidget(button, QAccessible::Button) {}

RoundIconButton* AccessibleRoundIconButton::button() const {
  // The cast holds because the constructor accepts nothing but a RoundIconButton.
  return static_cast<RoundIconButton*>(widget());
}

QString AccessibleRoundIconButton::text(QAccessible::Text t) const {
  const QString text = QAccessibleWidget::text(t);
  // The tooltip stands in for a missing name alone; an empty description, for example, stays
  // empty.
  if (t != QAccessible::Name || !text.isEmpty()) return text;
  return button()->toolTip();
}

QAccessible::State AccessibleRoundIconButton::state() const {
  QAccessible::State state = QAccessibleWidget::state();
  state.pressed = button()->isDown();
  return state;
}

QStringList AccessibleRoundIconButton::actionNames() const {
  // While disabled, the button leaves press out and lists just the base actions.
  if (!button()->isEnabled()) return QAccessibleWidget::actionNames();
  return QStringList{pressAction()} + QAccessibleWidget::actionNames();
}

void AccessibleRoundIconButton::doAction(const QString& actionName) {
  if (actionName == pressAction()) {
    button()->click();
    return;
  }
  QAccessibleWidget::doAction(actionName);
}

}  // namespace ui
