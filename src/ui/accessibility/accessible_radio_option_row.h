#pragma once

#include <QAccessibleWidget>

namespace ui {

class RadioOptionRow;

// A radio button named by its text, checked as the row is; toggle and press
// tap the row as Space does.
class AccessibleRadioOptionRow : public QAccessibleWidget {
 public:
  explicit AccessibleRadioOptionRow(RadioOptionRow* row);

  QString text(QAccessible::Text t) const override;
  QAccessible::State state() const override;
  QStringList actionNames() const override;
  void doAction(const QString& actionName) override;

 private:
  RadioOptionRow* row() const;
};

}  // namespace ui
