#pragma once

#include <QAccessibleInterface>
#include <QPointer>
#include <QWidget>

namespace ui {

// A part of one of our painted widgets that has no widget of its own: an
// entry of a list, a bar of a chart, a text of a dialog. It reads everything
// from its owner by index whenever asked, so it follows the owner's data; it
// stops being valid when the owner goes or the index no longer exists.
class AccessiblePart : public QAccessibleInterface {
 public:
  AccessiblePart(QWidget* owner, int index) : owner_(owner), index_(index) {}

  bool isValid() const override { return owner_ && exists(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override;
  QAccessibleInterface* parent() const override;
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override;
  QAccessible::State state() const override;

 protected:
  QWidget* owner() const { return owner_; }
  int index() const { return index_; }
  // Whether the owner still has a part at this index.
  virtual bool exists() const = 0;
  // In the owner's coordinates; empty when the part is not on screen.
  virtual QRect localRect() const = 0;

 private:
  QPointer<QWidget> owner_;
  int index_;
};

}  // namespace ui
