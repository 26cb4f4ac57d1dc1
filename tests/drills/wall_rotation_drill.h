#pragma once

#include <QObject>

// The wall's rotation as state, without a widget, against the drill service:
// its order and the requests behind it, each view shown only with its own
// data, the pause, the keys, an outage ridden out with growing waits, and
// nothing written to the preference store on the way.
class WallRotationDrill : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void viewsTakeTurnsBranchByBranch();
  void aViewWaitsForItsData();
  void keysMoveAndWrapAround();
  void aPauseHoldsAndEndsByItself();
  void anOutageIsRiddenOutWithGrowingWaits();
  void dataIsAskedForAgainWhenOld();
  void rotationStoresNothing();
};
