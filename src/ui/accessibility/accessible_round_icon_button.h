#pragma once

#include <QAccessibleWidget>

namespace ui {

class RoundIconButton;

// A push button whose glyph says nothing: named by its accessible name, or
// else by its tooltip. Press clicks it.
class AccessibleRoundIconButton : public QAccessibleWidget {
 public:
  explicit AccessibleRoundIconButton(RoundIconButton* button);

  QString text(QAccessible::Text t) const override;
  QAccessible::State state() const override;
  QStringList actionNames() const override;
  void doAction(const QString& actionName) override;

 private:
  RoundIconButton* button() const;
};

}  // namespace ui
