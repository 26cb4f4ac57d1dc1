#pragma once

#include <QObject>

// The drill's second half, run in a process of its own so that the
// preference store is opened for the first time over a broken file: the
// dashboard must start with what it can read (its defaults when nothing),
// load its data and take the user's choices without an error or a crash.
class PreferencesAtStart : public QObject {
  Q_OBJECT

 public:
  // Set in the child's environment to the choice it must start with,
  // "<branch>/<filter>".
  static constexpr const char* kChildVariable = "LUMEDRA_DRILL_PREFERENCES_AT_START";

 private slots:
  void startsAndTakesChoices();
};
