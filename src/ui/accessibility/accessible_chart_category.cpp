/*
 * Reads one category of a chart by its index, looking it up in the current layout at each call.
 * Name and figures are fetched only after isValid holds, because the layout may have fewer
 * categories than before.
 */
#include "ui/accessibility/accessible_chart_category.h"

#include "ui/bar_chart_reading.h"
#include "ui/stacked_bar_chart.h"

namespace ui {

AccessibleChartCategory::AccessibleChartCategory(StackedBarChart* chart, int category)
    : AccessiblePart(chart, category) {}

StackedBarChart* AccessibleChartCategory::chart() const {
  return static_cast<StackedBarChart*>(owner());
}

bool AccessibleChartCategory::exists() const {
  // The cast turns a negative index into a huge one, so this single comparison refuses both ends.
  return static_cast<std::size_t>(index()) < chart()->currentLayout().categories.size();
}

QRect AccessibleChartCategory::localRect() const {
  const CategorySlot& slot = chart()->currentLayout().categories[static_cast<std::size_t>(index())];
  // Covers the slot and its label together, rounded outward to whole pixels.
  return slot.rect.united(slot.label.rect).toAlignedRect();
}

QString AccessibleChartCategory::text(QAccessible::Text t) const {
  if (!isValid()) return {};
  switch (t) {
    case QAccessible::Name:
      return chart()->currentLayout().categories[static_cast<std::size_t>(index())].name;
    case QAccessible::Description:
    case QAccessible::Value:
      return readCategory(chart()->model(), chart()->currentLayout(), index());
    default:
      return {};
  }
}

}  // namespace ui
