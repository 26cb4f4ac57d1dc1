#pragma once

#include "ui/dropdown_menu.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace ui {

// A frameless drop-down button: the label of the selected entry and an arrow.
// It opens a list below itself (click, Space, Enter or Alt+Down) and reports
// the entry chosen there with `activated`, also when it is the selected one;
// the owner decides whether to select it. Without entries it is disabled.
class DropdownSelector : public QWidget {
  Q_OBJECT

 public:
  struct Entry {
    QString value;
    QString label;
  };

  explicit DropdownSelector(QWidget* parent = nullptr);

  // Enables the selector when there is at least one entry, disables it otherwise.
  void setEntries(const QList<Entry>& entries);
  QList<Entry> entries() const { return entries_; }
  // Shows the label of the first entry whose value equals `value` exactly, or none.
  void setSelectedValue(const QString& value);
  QString selectedValue() const { return selectedValue_; }
  int selectedIndex() const;
  QString selectedLabel() const;

  void setLabelColor(const QColor& color);
  QColor labelColor() const { return labelColor_; }
  void setTextPixelSize(int pixelSize);
  // A colour shown inside the keyboard-focus ring; none by default.
  void setFocusHighlightColor(const QColor& color);
  QColor focusHighlightColor() const { return focusHighlight_; }

  void openMenu();
  bool isMenuOpen() const;
  // The open list, or null while closed.
  DropdownMenu* menu() const { return menu_; }

  QSize sizeHint() const override;

 signals:
  void activated(const QString& value);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void paintArrow(QPainter& painter, const QRectF& box);
  void announceLabel(const QString& before);
  void announceExpanded();
  void choose(int index);

  QList<Entry> entries_;
  QString selectedValue_;
  QColor labelColor_;
  QColor focusHighlight_;
  QPointer<DropdownMenu> menu_;
  bool pressed_ = false;
};

}  // namespace ui
