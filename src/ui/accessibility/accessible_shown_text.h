#pragma once

#include <QAccessibleTextInterface>

namespace ui {

// A one-line text that can be read but not edited or selected: what a
// painted control shows (a combo box's selected label, say). AT-SPI has no
// text value otherwise, so Linux screen readers read a combo box's value here.
class AccessibleShownText : public QAccessibleTextInterface {
 public:
  // The text, whole.
  virtual QString shownText() const = 0;

  QString text(int startOffset, int endOffset) const override;
  int characterCount() const override { return static_cast<int>(shownText().size()); }

  void selection(int, int* startOffset, int* endOffset) const override;
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int offset, int* startOffset, int* endOffset) const override;
};

}  // namespace ui
