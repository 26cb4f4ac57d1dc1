/*
 * Records accessibility updates while an AccessibilityEvents object lives, and answers queries
 * about them. Qt calls a plain function, which finds the live recorder through a file-level
 * pointer and appends a copy of each event.
 */
#include "accessibility_events.h"

#include "screen_reader_presence.h"

#include "ui/accessibility/accessible_widgets.h"
#include "widget_test_support.h"

#include <QMetaEnum>
#include <QTest>

namespace widgettest {

namespace {
// Holds one recorder at a time: the destructor clears it, so lifetimes must not overlap.
AccessibilityEvents* current = nullptr;
}  // namespace

AccessibilityEvents::AccessibilityEvents() {
  ui::installAccessibleWidgets();
  current = this;
  // The replaced handler is kept for the destructor to put back; handle() does not call it, so
  // events stop here meanwhile.
  previous_ = QAccessible::installUpdateHandler(&AccessibilityEvents::handle);
}

bool AccessibilityEvents::waitUntilActive() {
  announceScreenReader();
  return QTest::qWaitFor([] { return QAccessible::isActive(); }, 5000);
}

AccessibilityEvents::~AccessibilityEvents() {
  QAccessible::installUpdateHandler(previous_);
  current = nullptr;
}

void AccessibilityEvents::handle(QAccessibleEvent* event) {
  if (!current) return;
  CaughtAccessibleEvent caught{event->object(), event->type(), event->child(), {}, {}};
  // The event type tells which subclass the event is, which makes the cast valid.
  if (event->type() == QAccessible::ValueChanged)
    caught.value = static_cast<QAccessibleValueChangeEvent*>(event)->value();
  if (event->type() == QAccessible::StateChanged)
    caught.changedStates = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates();
  current->caught_.append(caught);
}

QList<CaughtAccessibleEvent> AccessibilityEvents::of(const QObject* object, QAccessible::Event type,
                                                     int child) const {
  QList<CaughtAccessibleEvent> found;
  for (const CaughtAccessibleEvent& event : caught_) {
    // -1 is taken by events about the object itself, so "any child" needs another value, -2.
    if (event.object == object && event.type == type && (child == -2 || event.child == child))
      found.append(event);
  }
  return found;
}

QString AccessibilityEvents::lastFocus() const {
  for (auto event = caught_.crbegin(); event != caught_.crend(); ++event) {
    if (event->type != QAccessible::Focus) continue;
    // The QPointer is null once the object is destroyed, which gives "(gone)" instead of a
    // dangling access.
    QAccessibleInterface* focused = event->object ? QAccessible::queryAccessibleInterface(event->object) : nullptr;
    if (focused && event->child >= 0) focused = focused->child(event->child);
    if (!focused) return "(gone)";
    return QString("%1 %2").arg(QMetaEnum::fromType<QAccessible::Role>().valueToKey(focused->role()),
                                focused->text(QAccessible::Name));
  }
  return {};
}

void AccessibilityTestCase::initTestCase() {
  QVERIFY2(AccessibilityEvents::waitUntilActive(),
           "accessibility is off: run this under tests/ui/run_with_accessibility_bus.sh");
}

void AccessibilityTestCase::cleanup() {
  // The recorder goes first, so events caused by the deletions are not caught.
  events_.reset();
  flushDeletions();
}

}  // namespace widgettest
