// Identical reads share one run only while they wait together: a read that
// has started is never joined, and a refusal reaches every waiter.

#include <actions/shared_reads.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using lumedra::service::Answer;
using lumedra::service::SharedReads;
using lumedra::service::WorkQueue;
using namespace std::chrono_literals;

// Liveness bound, not a timing goal.
constexpr auto kPatience = 10s;

// What one waiter was given.
struct Outcome {
  std::promise<std::string> answered;
  std::promise<void> refused;
};

class SharedReadsTest : public testing::Test {
protected:
  // Owned here, not by the test: a read still queued when a test fails
  // runs as the queue goes, in TearDown, and must find its outcome.
  Outcome& outcome() { return outcomes_.emplace_back(); }

  void TearDown() override {
    openGate();
    guard_.reset();
    io_.stop();
    ioThread_.join();
    queue_.reset();
  }

  // One worker, held by a job until the gate opens, so reads queue behind it.
  WorkQueue& busyQueue(std::size_t capacity, std::chrono::milliseconds maxWait) {
    queue_ = std::make_unique<WorkQueue>(io_.get_executor(),
                                         WorkQueue::Limits{1, 1, capacity, maxWait});
    auto started = std::make_shared<std::promise<void>>();
    queue_->submit(
        [started, opened = opened_] {
          started->set_value();
          opened.wait();
        },
        [] {});
    EXPECT_EQ(started->get_future().wait_for(kPatience), std::future_status::ready);
    return *queue_;
  }

  void openGate() {
    if (!gateOpen_.exchange(true)) gate_.set_value();
  }

  // A read that answers with its key and how many reads ran before it.
  std::function<Answer()> countedRead(const std::string& key) {
    return [this, key] { return Answer{200, key + "#" + std::to_string(++runs_), "read", {}, {}}; };
  }

  static SharedReads::Waiter waiterFor(Outcome& outcome) {
    return {[&outcome](Answer answer) { outcome.answered.set_value(answer.body); },
            [&outcome] { outcome.refused.set_value(); }};
  }

  static std::string answerOf(Outcome& outcome) {
    auto answer = outcome.answered.get_future();
    if (answer.wait_for(kPatience) != std::future_status::ready) return "(no answer)";
    return answer.get();
  }

  static bool wasRefused(Outcome& outcome) {
    return outcome.refused.get_future().wait_for(kPatience) == std::future_status::ready;
  }

  std::deque<Outcome> outcomes_;
  SharedReads reads_;
  std::atomic<int> runs_{0};
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_{
      io_.get_executor()};
  std::thread ioThread_{[this] { io_.run(); }};
  std::promise<void> gate_;
  std::atomic<bool> gateOpen_{false};
  std::shared_future<void> opened_ = gate_.get_future().share();
  std::unique_ptr<WorkQueue> queue_;
};

TEST_F(SharedReadsTest, IdenticalReadsWaitingTogetherRunOnce) {
  WorkQueue& queue = busyQueue(16, 60s);
  const std::vector<Outcome*> same = {&outcome(), &outcome(), &outcome()};
  Outcome& other = outcome();
  for (Outcome* each : same) reads_.submit(queue, "a", countedRead("a"), waiterFor(*each));
  reads_.submit(queue, "b", countedRead("b"), waiterFor(other));
  openGate();
  for (Outcome* each : same) EXPECT_EQ(answerOf(*each), "a#1");
  EXPECT_EQ(answerOf(other), "b#2");
  EXPECT_EQ(runs_, 2);
}

TEST_F(SharedReadsTest, AReadThatHasStartedIsNotJoined) {
  queue_ = std::make_unique<WorkQueue>(io_.get_executor(), WorkQueue::Limits{2, 2, 16, 60s});
  auto firstStarted = std::make_shared<std::promise<void>>();
  Outcome& first = outcome();
  Outcome& later = outcome();
  reads_.submit(
      *queue_, "a",
      [this, firstStarted] {
        firstStarted->set_value();
        opened_.wait();
        return countedRead("a")();
      },
      waiterFor(first));
  ASSERT_EQ(firstStarted->get_future().wait_for(kPatience), std::future_status::ready);
  // The first read may already have missed a write this request would see.
  reads_.submit(*queue_, "a", countedRead("a"), waiterFor(later));
  EXPECT_EQ(answerOf(later), "a#1");
  openGate();
  EXPECT_EQ(answerOf(first), "a#2");
}

TEST_F(SharedReadsTest, EveryWaiterOfAReadThatWaitedTooLongIsRefused) {
  WorkQueue& queue = busyQueue(16, 100ms);
  const std::vector<Outcome*> same = {&outcome(), &outcome()};
  for (Outcome* each : same) reads_.submit(queue, "a", countedRead("a"), waiterFor(*each));
  for (Outcome* each : same) EXPECT_TRUE(wasRefused(*each));
  openGate();
  queue_.reset();  // runs whatever is still queued, then joins
  EXPECT_EQ(runs_, 0);
}

TEST_F(SharedReadsTest, AReadRefusedByAFullQueueLeavesNoWaiterBehind) {
  WorkQueue& queue = busyQueue(1, 60s);
  Outcome& queued = outcome();
  Outcome& refused = outcome();
  reads_.submit(queue, "a", countedRead("a"), waiterFor(queued));
  reads_.submit(queue, "b", countedRead("b"), waiterFor(refused));
  EXPECT_TRUE(wasRefused(refused));
  // Refused, "b" is no longer waiting: the next one queues on its own.
  Outcome& again = outcome();
  openGate();
  EXPECT_EQ(answerOf(queued), "a#1");
  reads_.submit(queue, "b", countedRead("b"), waiterFor(again));
  EXPECT_EQ(answerOf(again), "b#2");
}

}  // namespace
