#pragma once

#include "ui/accessibility/accessible_acting_part.h"

namespace ui {

class StackedBarChart;

// A legend entry of a chart: a check box named by its series, checked while
// the series shows, focused while it is the chart's current entry and the
// chart has focus; toggle and press hide or show it as a click does.
class AccessibleChartLegendEntry : public AccessibleActingPart {
 public:
  AccessibleChartLegendEntry(StackedBarChart* chart, int entry);

  QAccessible::Role role() const override { return QAccessible::CheckBox; }
  QString text(QAccessible::Text t) const override;
  QAccessible::State state() const override;

  QStringList actionNames() const override;
  void doAction(const QString& actionName) override;

 protected:
  bool exists() const override;
  QRect localRect() const override;

 private:
  StackedBarChart* chart() const;
  int series() const;
};

}  // namespace ui
