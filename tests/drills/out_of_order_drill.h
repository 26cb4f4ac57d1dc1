#pragma once

#include <QObject>

// The user flips branches and filters faster than the service answers, and
// the answers come back in another order than they were asked for: only the
// last choice's data may end up on screen, and nothing of another choice may
// ever be applied on the way.
class OutOfOrderDrill : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void onlyTheLastChoiceIsShown_data();
  void onlyTheLastChoiceIsShown();
};
