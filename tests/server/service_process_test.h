#pragma once

// A test that runs the service executable in a scratch folder of its own:
// the configuration file and the log beside the database.

#include "scratch_folder.h"
#include "service_process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <memory>

class ServiceProcessTest : public testing::Test {
protected:
  // Writes `config` and starts the executable on it (with the demo data);
  // fails the test unless `port` then answers the probe.
  void startService(const nlohmann::json& config, int port) {
    std::ofstream(configFile()) << config.dump();
    service_ = std::make_unique<testing_support::ServiceProcess>(configFile(), log());
    ASSERT_TRUE(service_->waitUntilServing(port)) << testing_support::fileText(log());
  }

  std::filesystem::path configFile() const { return folder_.path() / "config.json"; }
  std::filesystem::path log() const { return folder_.path() / "service.log"; }

  ScratchFolder folder_;
  std::unique_ptr<testing_support::ServiceProcess> service_;
};
