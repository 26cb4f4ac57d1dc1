// A database that holds its requests (a write lock held elsewhere) delays
// only its own requests: its queue gives up with 503 after the worker wait,
// while another database and the probe are answered at once. The requests
// that wait on the lock get their answers, however long past the
// connection's read and write deadlines. Short waits and deadlines here;
// the defaults are DatabaseTimeouts' and HttpLimits'.

#include "https_client.h"
#include "scratch_folder.h"

#include <db/demo_data.h>
#include <http/https_service.h>

#include <gtest/gtest.h>
#include <soci/soci.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace lumedra::service;
using namespace std::chrono_literals;
using testing_support::HttpsReply;

const std::string kStuck = "stuck,1433";
const std::string kFree = "free,1433";

std::string saveOn(const std::string& dbHost) {
  return R"({"db_host":")" + dbHost +
         R"(","action":"guardaMetas","sucursal":12,"base":1,"optima":2,"ideal":3})";
}

std::string probeOn(const std::string& dbHost) {
  return R"({"db_host":")" + dbHost + R"(","action":""})";
}

// The statuses of the first `count` answers among `pending`, which are taken
// from it; fewer if the rest are not there by `deadline`.
std::vector<HttpsReply> firstAnswers(std::vector<std::future<HttpsReply>>& pending,
                                     std::size_t count,
                                     std::chrono::steady_clock::time_point deadline) {
  std::vector<HttpsReply> replies;
  while (replies.size() < count && std::chrono::steady_clock::now() < deadline) {
    for (std::future<HttpsReply>& answer : pending) {
      if (answer.valid() && answer.wait_for(10ms) == std::future_status::ready) {
        replies.push_back(answer.get());
      }
    }
  }
  return replies;
}

TEST(DatabaseWorkers, AStuckDatabaseDelaysOnlyItsOwnRequests) {
  ScratchFolder folder;
  ServiceConfig config;
  config.certificate = LUMEDRA_TEST_CERTS_DIR "/server-valid.pem";
  config.privateKey = LUMEDRA_TEST_CERTS_DIR "/server-valid.key";
  config.threads = 2;
  for (const std::string& name : {kStuck, kFree}) {
    // One connection: two workers. The lock outlasts the second a request
    // may wait for a worker.
    const DatabaseConfig database{Backend::Sqlite, (folder.path() / (name + ".db")).string(),
                                  "", {}, 1};
    config.databases.emplace(name, database);
  }
  DatabaseTimeouts timeouts;
  timeouts.busy = 10s;
  timeouts.workerWait = 1s;
  HttpLimits limits;
  limits.body = 500ms;
  limits.write = 500ms;
  HttpsService https(config, limits, timeouts, demoDataset());
  const int port = https.bind("127.0.0.1", 0);
  https.start();

  soci::session holder("sqlite3", "db=" + (folder.path() / (kStuck + ".db")).string());
  holder << "BEGIN IMMEDIATE";

  // Two saves take the stuck database's two workers; two more wait for one.
  const auto locked = std::chrono::steady_clock::now();
  std::vector<std::future<HttpsReply>> saves;
  for (int i = 0; i < 4; ++i) {
    saves.push_back(std::async(std::launch::async,
                               [port] { return testing_support::post(port, saveOn(kStuck)); }));
    std::this_thread::sleep_for(100ms);
  }
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(testing_support::post(port, saveOn(kFree)).status, 200);
  EXPECT_EQ(testing_support::post(port, probeOn(kStuck)).status, 200);
  // Liveness, not a timing goal: far below the lock's 10 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

  // Which two saves get the workers depends on how their connections race:
  // the other two give up first. Far below the lock's 10 s.
  const std::vector<HttpsReply> refused = firstAnswers(saves, 2, locked + 8s);
  ASSERT_EQ(refused.size(), 2u);
  for (const HttpsReply& reply : refused) {
    EXPECT_EQ(reply.status, 503);
    EXPECT_NE(reply.body.find("no database worker free within 1 s"), std::string::npos)
        << reply.body;
  }
  // Past the read and write deadlines: the connections at the database wait on.
  std::this_thread::sleep_until(locked + 2s);
  holder << "ROLLBACK";
  for (std::future<HttpsReply>& save : saves) {
    if (save.valid()) {
      EXPECT_EQ(save.get().status, 200);
    }
  }
}

}  // namespace
