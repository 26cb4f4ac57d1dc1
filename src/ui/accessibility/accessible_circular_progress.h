#pragma once

#include <QAccessibleWidget>

namespace ui {

class CircularProgress;

// An indeterminate progress bar: busy, with no value to read.
class AccessibleCircularProgress : public QAccessibleWidget {
 public:
  explicit AccessibleCircularProgress(CircularProgress* progress);

  QAccessible::State state() const override;
};

}  // namespace ui
