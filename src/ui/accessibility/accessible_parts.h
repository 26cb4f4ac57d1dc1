#pragma once

#include <QAccessible>

#include <functional>
#include <vector>

namespace ui {

// The parts of one widget's interface, made on first use and registered, so
// that each keeps one id for as long as the widget lives; removed with it.
class AccessibleParts {
 public:
  using Make = std::function<QAccessibleInterface*(int index)>;

  explicit AccessibleParts(Make make) : make_(std::move(make)) {}
  ~AccessibleParts();
  AccessibleParts(const AccessibleParts&) = delete;
  AccessibleParts& operator=(const AccessibleParts&) = delete;

  QAccessibleInterface* at(int index);
  // -1 when `part` is none of ours.
  int indexOf(const QAccessibleInterface* part) const;

 private:
  Make make_;
  std::vector<QAccessible::Id> ids_;  // 0 where not made yet
};

}  // namespace ui
