#pragma once

// The service in this process on an ephemeral port, with the test
// certificates, over one database that outlives restarts. Seeded with the
// demo data when the database is empty.

#include <core/config.h>
#include <http/https_service.h>

#include <memory>

class LiveService {
public:
  static constexpr const char* kDbHost = "localhost,1433";

  // `settings` gives what the test sets besides: who may save, client
  // certificates; the certificate, threads and database are this class's.
  explicit LiveService(lumedra::service::DatabaseConfig database,
                       const lumedra::service::HttpLimits& limits = {},
                       lumedra::service::ServiceConfig settings = {});

  // Stops and starts again over the same database, on a new port.
  void restart();
  int port() const { return port_; }
  lumedra::service::HttpsService& https() { return *https_; }

private:
  void start();

  lumedra::service::DatabaseConfig database_;
  lumedra::service::HttpLimits limits_;
  lumedra::service::ServiceConfig settings_;
  std::unique_ptr<lumedra::service::HttpsService> https_;
  int port_ = 0;
};
