// The service process killed with SIGKILL in the middle of a stream of saves
// loses no save that it acknowledged.

#include "https_client.h"
#include "scratch_folder.h"
#include "service_process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

namespace {

using nlohmann::json;
using testing_support::freePort;
using testing_support::post;
using testing_support::ServiceProcess;

// The three goals are consecutive numbers, so 40 is saved as 40, 41 and 42, and a later read shows
// whether all three came from the same save.
std::string saveRequest(std::int64_t n) {
  return json{{"db_host", "localhost,1433"}, {"action", "guardaMetas"}, {"sucursal", 12},
              {"base", n}, {"optima", n + 1}, {"ideal", n + 2}}.dump();
}

const std::string kGoalsRequest =
    R"({"db_host":"localhost,1433","action":"consultaMetas","sucursal":12})";

TEST(Durability, SigkillLosesNoAcknowledgedSave) {
  // Writing to the killed service must fail the request, not end this process.
  std::signal(SIGPIPE, SIG_IGN);
  // Made once outside the loop, so every round starts the service on the same configuration and on
  // the data the killed one left.
  ScratchFolder folder;
  const int port = freePort();
  const auto config = folder.path() / "config.json";
  std::ofstream(config) << json{{"ports", {port}},
                                {"certificate", LUMEDRA_TEST_CERTS_DIR "/server-valid.pem"},
                                {"private_key", LUMEDRA_TEST_CERTS_DIR "/server-valid.key"},
                                {"threads", 4},
                                {"databases", {{"localhost,1433", {{"sqlite", "service.db"}}}}}};
  const auto log = folder.path() / "service.log";

  std::int64_t next = 1;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ServiceProcess service(config, log);
    ASSERT_TRUE(service.waitUntilServing(port)) << "see " << log;

    std::atomic<std::int64_t> acknowledged{0};
    std::atomic<bool> stopped{false};
    std::atomic<bool> saverEnded{false};
    std::thread saver([&] {
      for (std::int64_t n = next; !stopped; ++n) {
        if (post(port, saveRequest(n)).status != 200) break;
        // Set only after the 200 arrived, so it never runs ahead of what the service confirmed.
        acknowledged = n;
      }
      saverEnded = true;
    });
    while (!saverEnded && acknowledged < next + 20) std::this_thread::yield();
    // Read before the kill, because the kill itself makes a post fail and sets saverEnded.
    const bool savedBeforeKill = !saverEnded;
    service.kill(SIGKILL);
    stopped = true;
    saver.join();
    // Checked only after the join: returning with the thread still joinable would end the whole
    // test process.
    ASSERT_TRUE(savedBeforeKill) << "a save failed before the kill; see " << log;

    ServiceProcess restarted(config, log);
    ASSERT_TRUE(restarted.waitUntilServing(port)) << "see " << log;
    const json goals = json::parse(post(port, kGoalsRequest).body)["metas"];
    const auto base = goals["meta_base"].get<std::int64_t>();
    // The last acknowledged save, or the one that was in flight at the kill.
    EXPECT_GE(base, acknowledged.load());
    // The saver sends one save at a time, so at most one is unanswered: with 25 acknowledged, 25
    // or 26 may be stored.
    EXPECT_LE(base, acknowledged.load() + 1);
    EXPECT_EQ(goals["meta_optima"].get<std::int64_t>(), base + 1);
    EXPECT_EQ(goals["meta_ideal"].get<std::int64_t>(), base + 2);
    // The gap keeps rounds apart: after 26 the next begins at 126, above any value an earlier
    // round sent.
    next = base + 100;
  }
}

}  // namespace
