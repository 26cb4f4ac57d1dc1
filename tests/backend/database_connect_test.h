/*
 * Declares the Qt Test class for the client's exchanges with a scripted HTTPS server. moc exposes
 * the private slots to QTest, which runs them in declaration order, and a slot ending in _data
 * supplies the rows for the slot of the same name. init and cleanup run around every row, so no
 * row may count on what the one before it left behind.
 */
#pragma once

// Test class declaration kept apart from its data: moc cannot read the raw
// string literals the tests use for answers.

#include "support/scripted_https_server.h"

#include <QObject>

#include <memory>

class DatabaseConnectTest : public QObject {
  Q_OBJECT

 private:
  // Owned here alone: assigning another server destroys the one before it.
  std::unique_ptr<ScriptedHttpsServer> server_;

  void useServer(std::unique_ptr<ScriptedHttpsServer> server);
  int actionListener() const;

 private slots:
  void initTestCase();
  void init();
  void cleanup();
  void probeChoosesTheRoute_data();
  void probeChoosesTheRoute();
  void unreachablePublicHostFallsBackQuietly_data();
  void unreachablePublicHostFallsBackQuietly();
  void actionStatusOtherThan200FailsWithConnectionError_data();
  void actionStatusOtherThan200FailsWithConnectionError();
  void requestsAreExactBytes_data();
  void requestsAreExactBytes();
  void everyRequestHasAConnectionOfItsOwn();
  void pointsFollowResultados_data();
  void pointsFollowResultados();
  void branchesKeepOrderDuplicatesAndMissingCodes();
  void goalsAreTruncated();
  void saveAcceptsAnyDecodableBodyButAReportedError_data();
  void saveAcceptsAnyDecodableBodyButAReportedError();
  void namesDecodeByCharset_data();
  void namesDecodeByCharset();
  void undecodableBodyFailsEvenASave();
  void transportFailuresNameTheirCause_data();
  void transportFailuresNameTheirCause();
  void cutConnectionFailsAtOnce_data();
  void cutConnectionFailsAtOnce();
  void failuresCarryATrace();
};
