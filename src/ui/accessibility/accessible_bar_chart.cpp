/*
 * Presents a chart, drawn as one widget, as a tree of parts that follows the chart's current
 * layout. Legend entries and categories come from two separate factories, and one child numbering
 * joins them: the legend first, then the categories offset by the legend's size. Actions are taken
 * from the chart's own QAction list, so what is offered here matches its enabled menu entries.
 */
#include "ui/accessibility/accessible_bar_chart.h"

#include "ui/accessibility/accessible_chart_category.h"
#include "ui/accessibility/accessible_chart_legend_entry.h"
#include "ui/stacked_bar_chart.h"

#include <QAction>
#include <QKeySequence>

namespace ui {

AccessibleBarChart::AccessibleBarChart(StackedBarChart* chart)
    : QAccessibleWidget(chart, QAccessible::Chart),
      legend_([chart](int index) { return new AccessibleChartLegendEntry(chart, index); }),
      categories_([chart](int index) { return new AccessibleChartCategory(chart, index); }) {}

StackedBarChart* AccessibleBarChart::chart() const { return static_cast<StackedBarChart*>(widget()); }

// With 3 legend entries, category 2 is child 5. The offset is read from the current layout, so an
// index should not be kept across a layout change.
int AccessibleBarChart::categoryChild(const StackedBarChart& chart, int category) {
  return static_cast<int>(chart.currentLayout().legend.size()) + category;
}

int AccessibleBarChart::legendCount() const {
  return static_cast<int>(chart()->currentLayout().legend.size());
}

// Named by its title; described by what its title's tooltip tells the
// pointer's user.
QString AccessibleBarChart::text(QAccessible::Text t) const {
  // A non-empty text from the base class wins; the title and its tooltip only fill the gaps.
  const QString text = QAccessibleWidget::text(t);
  if (!text.isEmpty()) return text;
  if (t == QAccessible::Name) return chart()->model().title;
  return t == QAccessible::Description ? chart()->titleToolTip() : text;
}

int AccessibleBarChart::childCount() const {
  return legendCount() + static_cast<int>(chart()->currentLayout().categories.size());
}

QAccessibleInterface* AccessibleBarChart::child(int index) const {
  if (index < 0 || index >= childCount()) return nullptr;
  const int legend = legendCount();
  return index < legend ? legend_.at(index) : categories_.at(index - legend);
}

int AccessibleBarChart::indexOfChild(const QAccessibleInterface* child) const {
  // A part may outlast a smaller layout. If the legend shrinks from 4 entries to 3, old entry 3
  // must give -1, since index 3 now belongs to category 0.
  const int entry = legend_.indexOf(child);
  if (entry >= 0) return entry < legendCount() ? entry : -1;
  const int category = categories_.indexOf(child);
  const int index = category < 0 ? -1 : legendCount() + category;
  return index < childCount() ? index : -1;
}

QAccessibleInterface* AccessibleBarChart::childAt(int x, int y) const {
  // Parts are tried in child order, so where rectangles overlap a legend entry wins over a
  // category.
  for (int index = 0; index < childCount(); ++index) {
    QAccessibleInterface* part = child(index);
    if (part && part->rect().contains(x, y)) return part;
  }
  return nullptr;
}

QAccessibleInterface* AccessibleBarChart::focusChild() const {
  const int entry = chart()->currentLegendEntry();
  return chart()->hasFocus() && entry >= 0 ? child(legendChild(entry)) : nullptr;
}

QList<QAction*> AccessibleBarChart::menuActions() const {
  QList<QAction*> shown;
  for (QAction* action : chart()->actions()) {
    // actionNames, doAction and keyBindingsForAction all go through this filter, so a disabled or
    // hidden entry is neither listed nor triggered by name.
    if (!action->isSeparator() && action->isVisible() && action->isEnabled()) shown.append(action);
  }
  return shown;
}

QAction* AccessibleBarChart::menuAction(const QString& name) const {
  // Entries are told apart by their text alone; with duplicates the first one is taken.
  for (QAction* action : menuActions()) {
    if (action->text() == name) return action;
  }
  return nullptr;
}

QStringList AccessibleBarChart::actionNames() const {
  QStringList names = QAccessibleWidget::actionNames();
  // The test is on all the chart's actions, not the filtered ones, so showing the menu is still
  // offered when every entry is disabled.
  if (chart()->actions().isEmpty()) return names;
  names.append(showMenuAction());
  for (QAction* action : menuActions()) names.append(action->text());
  return names;
}

void AccessibleBarChart::doAction(const QString& actionName) {
  // Menu entries are looked up before the base class, so an entry whose text equals a base
  // action's name takes its place.
  if (!chart()->actions().isEmpty() && actionName == showMenuAction()) return chart()->showContextMenu();
  if (QAction* action = menuAction(actionName)) return action->trigger();
  QAccessibleWidget::doAction(actionName);
}

QStringList AccessibleBarChart::keyBindingsForAction(const QString& actionName) const {
  if (!chart()->actions().isEmpty() && actionName == showMenuAction()) {
    return {QKeySequence(Qt::Key_Menu).toString(QKeySequence::NativeText),
            QKeySequence(Qt::SHIFT | Qt::Key_F10).toString(QKeySequence::NativeText)};
  }
  QStringList bindings;
  if (const QAction* action = menuAction(actionName)) {
    for (const QKeySequence& shortcut : action->shortcuts()) bindings.append(shortcut.toString(QKeySequence::NativeText));
  }
  return bindings;
}

}  // namespace ui
