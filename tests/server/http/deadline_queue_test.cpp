// One timer keeps the deadlines of many entries: each expires once its time
// has come, in order, never early, and not at all once taken out or gone.

#include <http/deadline_queue.h>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using lumedra::service::DeadlineQueue;
using namespace std::chrono_literals;
using Clock = DeadlineQueue::Clock;

struct Expiry {
  std::string name;
  Clock::time_point at;
};

class Entry final : public DeadlineQueue::Entry {
public:
  Entry(std::string name, std::vector<Expiry>& log) : name_(std::move(name)), log_(log) {}

  std::function<void()> onExpired;

private:
  void expired() override {
    log_.push_back({name_, Clock::now()});
    if (onExpired) onExpired();
  }

  std::string name_;
  std::vector<Expiry>& log_;
};

class DeadlineQueueTest : public testing::Test {
protected:
  Entry& entry(const std::string& name) {
    return *entries_.emplace_back(std::make_unique<Entry>(name, expired_));
  }
  // Runs the queue's thread until `count` entries have expired; the
  // patience is a liveness bound, far beyond every deadline here.
  void runUntilExpired(std::size_t count) {
    const auto patience = Clock::now() + 10s;
    io_.restart();
    while (expired_.size() < count && Clock::now() < patience) io_.run_one_for(10ms);
  }
  std::vector<std::string> expiredNames() const {
    std::vector<std::string> names;
    for (const auto& expiry : expired_) names.push_back(expiry.name);
    return names;
  }

  boost::asio::io_context io_;
  DeadlineQueue queue_{io_.get_executor()};
  std::vector<Expiry> expired_;
  std::vector<std::unique_ptr<Entry>> entries_;
};

TEST_F(DeadlineQueueTest, EntriesExpireInTheOrderOfTheirDeadlinesAndNeverEarly) {
  const auto start = Clock::now();
  const std::map<std::string, std::chrono::milliseconds> deadlines = {
      {"third", 90ms}, {"first", 10ms}, {"second", 50ms}, {"also second", 50ms}};
  for (const auto& [name, after] : deadlines) queue_.set(entry(name), start + after);

  runUntilExpired(deadlines.size());

  const auto names = expiredNames();
  ASSERT_EQ(names.size(), 4U);
  EXPECT_EQ(names.front(), "first");
  EXPECT_EQ(names.back(), "third");
  for (const auto& [name, at] : expired_) EXPECT_GE(at, start + deadlines.at(name)) << name;
  for (const auto& expiredEntry : entries_) EXPECT_EQ(expiredEntry->due(), DeadlineQueue::kNone);
}

TEST_F(DeadlineQueueTest, AMovedDeadlineExpiresAtItsNewTimeAndARemovedOneNever) {
  const auto start = Clock::now();
  Entry& later = entry("moved later");
  Entry& earlier = entry("moved earlier");
  Entry& removed = entry("removed");
  queue_.set(later, start + 20ms);
  queue_.set(earlier, start + 200ms);
  queue_.set(removed, start + 30ms);

  queue_.set(later, start + 120ms);
  queue_.set(earlier, start + 60ms);
  queue_.set(removed, DeadlineQueue::kNone);
  // Past the removed entry's old deadline too.
  runUntilExpired(2);

  ASSERT_EQ(expiredNames(), (std::vector<std::string>{"moved earlier", "moved later"}));
  EXPECT_GE(expired_[0].at, start + 60ms);
  EXPECT_LT(expired_[0].at, start + 200ms);
  EXPECT_GE(expired_[1].at, start + 120ms);
}

TEST_F(DeadlineQueueTest, AnEntryGoneBeforeItsDeadlineNeverExpires) {
  const auto start = Clock::now();
  queue_.set(entry("gone"), start + 10ms);
  queue_.set(entry("kept"), start + 30ms);
  entries_.front().reset();

  runUntilExpired(1);

  EXPECT_EQ(expiredNames(), std::vector<std::string>{"kept"});
}

TEST_F(DeadlineQueueTest, AnEntryMaySetItsNextDeadlineAsItExpires) {
  Entry& repeating = entry("repeating");
  int rounds = 0;
  repeating.onExpired = [&] {
    if (++rounds < 3) queue_.set(repeating, Clock::now() + 10ms);
  };
  queue_.set(repeating, Clock::now() + 10ms);

  runUntilExpired(3);

  EXPECT_EQ(rounds, 3);
  EXPECT_EQ(repeating.due(), DeadlineQueue::kNone);
}

TEST(DeadlineQueue, EntriesOutliveTheirQueue) {
  boost::asio::io_context io;
  std::vector<Expiry> expired;
  Entry entry("left", expired);
  {
    DeadlineQueue queue(io.get_executor());
    queue.set(entry, Clock::now() + 10ms);
  }
  // What a queue held is out of it: the entry's end touches nothing freed
  // (the I/O context runs no more after the queue, as in the service).
  EXPECT_FALSE(entry.is_linked());
}

}  // namespace
