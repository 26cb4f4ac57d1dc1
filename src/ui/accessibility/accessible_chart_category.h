#pragma once

#include "ui/accessibility/accessible_part.h"

namespace ui {

class StackedBarChart;

// One category row of a chart: named by the category, its description and
// value read the row's visible figures.
class AccessibleChartCategory : public AccessiblePart {
 public:
  AccessibleChartCategory(StackedBarChart* chart, int category);

  QAccessible::Role role() const override { return QAccessible::ListItem; }
  QString text(QAccessible::Text t) const override;

 protected:
  bool exists() const override;
  QRect localRect() const override;

 private:
  StackedBarChart* chart() const;
};

}  // namespace ui
