#pragma once

#include <QObject>

// The preference store's file turns unreadable or unwritable, before the
// dashboard starts or while it runs: it carries on with what it has (its
// defaults when it could read nothing), shows no error and never crashes.
class PreferenceDrills : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void brokenAtStart_data();
  void brokenAtStart();
  void brokenDuringARun_data();
  void brokenDuringARun();
};
