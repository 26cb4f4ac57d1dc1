#pragma once

// The real lumedra-service as a child process: its two ports, the test
// certificates and an SQLite database of demo data in a folder of its own,
// which outlives a stop so that it comes back with the same data.

#include "backend/service_settings.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <nlohmann/json.hpp>

class ServiceProcess {
 public:
  static constexpr const char* kDbHost = "localhost,1433";

  // `extraConfig`'s members are added to the configuration written for it.
  ServiceProcess(const QString& executable, const QString& certificatesFolder,
                 const nlohmann::json& extraConfig = nlohmann::json::object());
  ~ServiceProcess();
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  // Starts on the same ports every time; false when it did not come up.
  bool start();
  void stop();
  QString log() const;
  // The actions of the log's request lines, in order (probes left out).
  QStringList actionsLogged() const;

  QUrl publicUrl() const;
  QUrl localUrl() const;
  // The dashboard's settings for this service: its two addresses, its
  // database, the test CA trusted.
  ServiceSettings clientSettings() const;

 private:
  bool accepting() const;

  QString executable_;
  QTemporaryDir folder_;
  quint16 publicPort_ = 0;
  quint16 localPort_ = 0;
  QProcess process_;
};
