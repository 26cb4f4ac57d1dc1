/*
 * Runs the HTTPS service inside the test process, building it afresh from the stored settings at
 * construction and at each restart.
 */
#include "live_service.h"

#include <db/demo_data.h>

using namespace lumedra::service;

LiveService::LiveService(DatabaseConfig database, const HttpLimits& limits,
                         ServiceConfig settings)
    : database_(std::move(database)), limits_(limits), settings_(std::move(settings)) {
  start();
}

void LiveService::start() {
  ServiceConfig config = settings_;
  config.certificate = LUMEDRA_TEST_CERTS_DIR "/server-valid.pem";
  config.privateKey = LUMEDRA_TEST_CERTS_DIR "/server-valid.key";
  config.threads = 2;
  config.databases.emplace(kDbHost, database_);
  https_ = std::make_unique<HttpsService>(config, limits_, DatabaseTimeouts{}, demoDataset());
  port_ = https_->bind("127.0.0.1", 0);
  https_->start();
}

void LiveService::restart() {
  // The old service is destroyed before the next one is built, so the two do not overlap.
  https_.reset();
  start();
}
