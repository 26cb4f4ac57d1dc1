#pragma once

#include <QObject>

// The network fails the dashboard in every way we know of, at start or in the
// middle of a run; each time it must report the failure, keep the data it had
// and recover by itself at a refresh tick once the fault ends.
class NetworkFaultDrills : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void faultsAreReportedAndOutlived_data();
  void faultsAreReportedAndOutlived();
  void certificatesThatFailVerification_data();
  void certificatesThatFailVerification();
};
