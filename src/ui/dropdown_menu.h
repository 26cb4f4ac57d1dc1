#pragma once

#include <QColor>
#include <QStringList>

#include "ui/window_overlay.h"

namespace ui {

// The open list of a drop-down: a rounded, shadowed list of entries just below
// its anchor, kept inside the window. Arrow keys move the highlight, Enter or
// Space or a click chooses; Esc or a click outside closes without a choice.
class DropdownMenu : public WindowOverlay {
  Q_OBJECT

 public:
  explicit DropdownMenu(QWidget* anchor);

  void setLabels(const QStringList& labels);
  QStringList labels() const { return labels_; }
  // The entry shown as the current one (grey background); -1 for none.
  void setCurrentIndex(int index);
  int currentIndex() const { return current_; }
  int highlightedIndex() const { return highlighted_; }
  void setLabelColor(const QColor& color);

  // Closes the list and reports entry `index` chosen, as a click on it does.
  void choose(int index);

  // In the window's coordinates.
  QRect listRect() const { return list_; }
  // The visible part of an entry, in the window's coordinates; empty when scrolled away.
  QRect entryRect(int index) const;

 signals:
  // Emitted after the menu has closed.
  void chosen(int index);

 protected:
  QRect surfaceRect() const override { return list_; }
  void layoutSurface() override;
  void paintSurface(QPainter& painter) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  int entryAt(const QPoint& pos) const;
  QRect unscrolledEntryRect(int index) const;
  QRect viewport() const;
  void highlight(int index);
  void scrollBy(int pixels);

  QWidget* anchor_;
  QStringList labels_;
  int current_ = -1;
  int highlighted_ = -1;
  int pressedEntry_ = -1;
  int scroll_ = 0;
  QColor labelColor_;
  QRect list_;
};

}  // namespace ui
