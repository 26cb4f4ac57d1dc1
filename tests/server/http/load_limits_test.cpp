// Clients that hold connections without finishing their requests, and
// compressed bodies, against the real service process: others are still
// served, and memory stays bounded.

#include "https_client.h"
#include "service_process_test.h"
#include "tls_connection.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;
using testing_support::fileText;
using testing_support::freePort;
using testing_support::ServiceProcess;
using testing_support::TlsClient;
using testing_support::TlsConnection;
using namespace std::chrono_literals;

const std::string kCerts = LUMEDRA_TEST_CERTS_DIR;
const std::string kPoints =
    R"({"db_host":"localhost,1433","action":"consultaPuntos","sucursal":"12","tipo":"Todos"})";

class LoadLimitsTest : public ServiceProcessTest {
protected:
  void SetUp() override {
    // Thousands of connections: both ends of each are in this process and
    // the service, which inherits the limit.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 16384);
    setrlimit(RLIMIT_NOFILE, &files);
    port_ = freePort();
    json config = testing_support::serviceConfig(port_);
    // Every client of these tests is 127.0.0.1.
    config["max_connections_per_client"] = 10000;
    startService(config, port_);
  }

  int port_ = 0;
};

// Liveness only: a server that gives each connection a thread, or that waits
// for slow heads in turn, answers after tens of seconds or not at all.
constexpr auto kAnswerDeadline = 5s;

TEST_F(LoadLimitsTest, ARequestIsAnsweredWhileSlowAndIdleClientsHoldConnections) {
  constexpr int kIdle = 3000;
  constexpr int kSlow = 300;
  TlsClient client;
  std::vector<std::unique_ptr<TlsConnection>> held;
  for (int i = 0; i < kIdle; ++i) held.push_back(std::make_unique<TlsConnection>(client, port_));
  for (int i = 0; i < kSlow; ++i) {
    held.push_back(std::make_unique<TlsConnection>(client, port_));
    held.back()->write("POST /phpapi/consultaPuntosOperadores.php HTTP/1.1\r\nHost: loc");
  }

  auto answer = std::async(std::launch::async, [this] {
    return testing_support::post(port_, kPoints).status;
  });
  ASSERT_EQ(answer.wait_for(kAnswerDeadline), std::future_status::ready);
  EXPECT_EQ(answer.get(), 200);
}

// 60 MB of zeros, gzip-compressed to some 60 KB: under the body limit.
std::string gzipBomb() {
  std::FILE* pipe = ::popen("head -c 60000000 /dev/zero | gzip -9", "r");
  std::string packed;
  char chunk[65536];
  for (std::size_t read; (read = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
    packed.append(chunk, read);
  }
  ::pclose(pipe);
  return packed;
}

TEST_F(LoadLimitsTest, CompressedBodiesAreRefusedWithoutUnpacking) {
  constexpr int kAtOnce = 16;
  constexpr long kGrowthLimitKib = 64 * 1024;
  const std::string bomb = gzipBomb();
  ASSERT_GT(bomb.size(), 30000u);
  ASSERT_LT(bomb.size(), 64u * 1024);
  const long before = service_->memoryKib("VmRSS");

  std::vector<std::future<int>> answers;
  for (int i = 0; i < kAtOnce; ++i) {
    answers.push_back(std::async(std::launch::async, [this, &bomb] {
      return testing_support::send(port_, {"POST", "/consultaPuntosOperadores.php", bomb,
                                           {{"Content-Encoding", "gzip"}}})
          .status;
    }));
  }
  for (auto& answer : answers) EXPECT_EQ(answer.get(), 415);
  EXPECT_LT(service_->memoryKib("VmHWM") - before, kGrowthLimitKib);
}

}  // namespace
