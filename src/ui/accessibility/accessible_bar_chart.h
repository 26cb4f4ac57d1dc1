#pragma once

#include "ui/accessibility/accessible_parts.h"

#include <QAccessibleWidget>

namespace ui {

class StackedBarChart;

// A chart named by its title. Its children: first one check box per legend
// entry, then one item per category that reads the category's figures.
// Its actions: focus, showing the context menu, and every entry of that menu
// that is enabled, each with its shortcut.
class AccessibleBarChart : public QAccessibleWidget {
 public:
  explicit AccessibleBarChart(StackedBarChart* chart);

  QString text(QAccessible::Text t) const override;
  int childCount() const override;
  QAccessibleInterface* child(int index) const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QAccessibleInterface* childAt(int x, int y) const override;
  // The current legend entry while the chart has keyboard focus.
  QAccessibleInterface* focusChild() const override;

  QStringList actionNames() const override;
  void doAction(const QString& actionName) override;
  QStringList keyBindingsForAction(const QString& actionName) const override;

  // The child index of a legend entry and of a category.
  static int legendChild(int entry) { return entry; }
  static int categoryChild(const StackedBarChart& chart, int category);

 private:
  StackedBarChart* chart() const;
  int legendCount() const;
  QList<QAction*> menuActions() const;
  QAction* menuAction(const QString& name) const;

  mutable AccessibleParts legend_;
  mutable AccessibleParts categories_;
};

}  // namespace ui
