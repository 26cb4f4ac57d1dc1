// The record of goal changes on the real stores: written with each save,
// chained under concurrent saves (each row's "before" is the last row's
// "after", and no row's time earlier than the row before it), read back by
// branch and time, and printed as RFC 4180 CSV.

#include "scratch_folder.h"
#include "test_databases.h"

#include <core/utc_time.h>
#include <db/goal_changes.h>
#include <db/store.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using namespace lumedra::service;
using testing_support::nameOfBackend;

// The chain test seeds its expected goals with these same numbers; change one here and the first
// row of that branch fails its "before" check there.
Dataset twoBranches() {
  Dataset data;
  data.branches = {{"12", "Centro", {100, 200, 300}, 0}, {"27", "Norte", {10, 20, 30}, 0}};
  return data;
}

class GoalChangesTest : public testing::TestWithParam<Backend> {
protected:
  ScratchFolder folder_;
};

TEST_P(GoalChangesTest, ConcurrentSavesLeaveAChainedRecordInTimeOrder) {
  LUMEDRA_EMPTY_DATABASE_OR_SKIP(config, GetParam(), folder_, "goal_changes_chain");
  DatabaseConfig pooled = *config;
  pooled.poolSize = 8;
  Store store(pooled);
  store.load(twoBranches());

  constexpr int kSaves = 48;
  // Declared after the store, so destroyed before it: a future from std::async waits for its
  // thread, which keeps the captured store alive even when an assertion leaves the test early.
  std::vector<std::future<bool>> saves;
  for (int i = 0; i < kSaves; ++i) {
    // The async policy gives each save its own thread. Under the default policy a save could be
    // put off until get(), and the saves might run one by one.
    saves.push_back(std::async(std::launch::async, [&store, i] {
      // Every fourth save goes to "27": 12 of the 48, the other 36 to "12". The goals {i, i + 1, i
      // + 2} differ from save to save and from both starting goals, so a "before" taken from the
      // wrong save cannot match.
      const std::string branch = i % 4 == 0 ? "27" : "12";
      const ChangeOrigin origin{"127.0.0." + std::to_string(1 + i % 3), "", 8443 + i % 2};
      return store.saveGoals(branch, {i, i + 1, i + 2}, origin);
    }));
  }
  for (auto& save : saves) ASSERT_TRUE(save.get());

  const std::vector<GoalChange> record = store.goalChanges({});
  // One row per save and none from the load that set the starting goals.
  ASSERT_EQ(record.size(), static_cast<std::size_t>(kSaves));
  std::map<std::string, Goals> last = {{"12", {100, 200, 300}}, {"27", {10, 20, 30}}};
  // Empty sorts before any other text, so the first row passes the time check.
  std::string previousTime;
  for (const GoalChange& change : record) {
    // Rows of the two branches may interleave, so each is compared with the last row of its own
    // branch, not with the row above it.
    EXPECT_EQ(change.before, last[change.branch]) << change.time << " " << change.branch;
    last[change.branch] = change.after;
    EXPECT_EQ(change.time.size(), std::string("2026-12-17T22:45:07.887Z").size()) << change.time;
    // Fixed-width UTC texts compare as the times do; --since cuts the record by them.
    EXPECT_GE(change.time, previousTime) << "a later row with an earlier time";
    previousTime = change.time;
  }
  EXPECT_EQ(store.goals("12"), last["12"]) << "the last row is what is stored";
  EXPECT_EQ(store.goals("27"), last["27"]);
}

TEST_P(GoalChangesTest, AnUnknownBranchWritesNoRowAndTheFilterSelects) {
  LUMEDRA_EMPTY_DATABASE_OR_SKIP(config, GetParam(), folder_, "goal_changes_filter");
  Store store(*config);
  store.load(twoBranches());
  // The refused save shows in the count below too: a row for it would make three.
  EXPECT_FALSE(store.saveGoals("99", {1, 2, 3}, {"127.0.0.1", "", 8443}));
  ASSERT_TRUE(store.saveGoals("12", {1, 2, 3}, {"203.0.113.7", "CN=Ana,O=Centro", 8443}));
  // The record's times are to the millisecond: the second save gets a later one.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(store.saveGoals("27", {4, 5, 6}, {"127.0.0.1", "", 8444}));

  const auto all = store.goalChanges({});
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].origin.client, "203.0.113.7");
  EXPECT_EQ(all[0].origin.certificate, "CN=Ana,O=Centro");
  EXPECT_EQ(all[1].origin.port, 8444);

  const auto ofBranch = store.goalChanges({"27", std::nullopt});
  ASSERT_EQ(ofBranch.size(), 1u);
  EXPECT_EQ(ofBranch[0].after, (Goals{4, 5, 6}));
  const UtcTime second = *parseTime(all[1].time);
  EXPECT_EQ(store.goalChanges({"", second}).size(), 1u) << "since is inclusive";
  EXPECT_EQ(store.goalChanges({"", second + std::chrono::milliseconds(1)}).size(), 0u);
  // The second's whole seconds, written without their fraction.
  const std::string secondText = all[1].time.substr(0, all[1].time.size() - 5) + "Z";
  // Cutting the last five characters turns 22:45:07.887Z into 22:45:07, and the Z is put back. The
  // first save may fall in that same second and be selected as well, hence at least one row and
  // not exactly one.
  EXPECT_GE(store.goalChanges({"", parseTime(secondText)}).size(), 1u) << secondText;
  EXPECT_EQ(store.goalChanges({"", parseTime("2999-01-01")}).size(), 0u);
  EXPECT_EQ(store.goalChanges({"", parseTime("2000-01-01")}).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Backends, GoalChangesTest,
                         testing::Values(Backend::Sqlite, Backend::Postgresql), nameOfBackend);

TEST(GoalChangesCsv, QuotesWhatWouldSplitAField) {
  std::ostringstream out;
  writeGoalChangesCsv(out, {{"2026-12-17T22:45:07.887Z",
                             "12",
                             {1, 2, 3},
                             {4, 5, 6},
                             {"::1", "CN=Ana \"Jefa\",O=Centro", 8443}}});
  // The certificate holds a comma and quotes, so it is wrapped and its inner quotes doubled; ::1
  // has neither and stays bare.
  EXPECT_EQ(out.str(),
            "time,branch,base_before,optima_before,ideal_before,base,optima,ideal,client,"
            "certificate,port\r\n"
            "2026-12-17T22:45:07.887Z,12,1,2,3,4,5,6,::1,\"CN=Ana \"\"Jefa\"\",O=Centro\",8443\r\n");
}

}  // namespace
