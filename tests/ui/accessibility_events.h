#pragma once

// What our widgets tell assistive technology, caught as it is sent.

#include <QAccessible>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <memory>

namespace widgettest {

struct CaughtAccessibleEvent {
  QPointer<QObject> object;
  QAccessible::Event type;
  int child = -1;
  QVariant value;                   // of a value change
  QAccessible::State changedStates;  // of a state change
};

// Installs itself as Qt's accessibility update handler while it lives, with
// our widgets' interfaces installed. Events reach it only while a screen
// reader has switched Qt's accessibility on (screen_reader_presence.h).
class AccessibilityEvents {
 public:
  AccessibilityEvents();
  ~AccessibilityEvents();
  AccessibilityEvents(const AccessibilityEvents&) = delete;
  AccessibilityEvents& operator=(const AccessibilityEvents&) = delete;

  // Whether Qt's accessibility is on, once a screen reader is announced,
  // waiting a little for the platform to say so.
  static bool waitUntilActive();

  void clear() { caught_.clear(); }
  // The events of `type` sent for `object` (and `child`, unless -2: any).
  QList<CaughtAccessibleEvent> of(const QObject* object, QAccessible::Event type, int child = -2) const;
  // Where a screen reader rests, since it keeps the last Focus event it
  // heard: the role and name of what that event was for, as "ListItem Norte";
  // empty before any.
  QString lastFocus() const;

 private:
  static void handle(QAccessibleEvent* event);

  QList<CaughtAccessibleEvent> caught_;
  QAccessible::UpdateHandler previous_;
};

// A test class whose cases each catch the events they cause in `events_`.
class AccessibilityTestCase : public QObject {
  Q_OBJECT

 protected:
  std::unique_ptr<AccessibilityEvents> events_;

 private slots:
  void initTestCase();
  void init() { events_ = std::make_unique<AccessibilityEvents>(); }
  void cleanup();
};

}  // namespace widgettest
