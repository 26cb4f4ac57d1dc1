#pragma once

#include <QObject>

// The real service stops while the dashboard runs (the user even changes
// branch meanwhile) and comes back: the outage is reported, and the next
// ticks load the chosen branch's goals and points by themselves.
class ServiceRestartDrill : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void serviceStopsAndComesBack();
};
