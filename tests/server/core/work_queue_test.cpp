// The database workers' queue: a job stuck behind slow ones still gets an
// idle worker, a job that waits too long is given up exactly once, a full
// queue refuses, a job that throws ends alone.

#include <core/work_queue.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <memory>
#include <system_error>
#include <thread>

namespace {

using lumedra::service::WorkQueue;
using namespace std::chrono_literals;

// Liveness bound, not a timing goal.
constexpr auto kPatience = 10s;

class WorkQueueTest : public testing::Test {
protected:
  void TearDown() override {
    gate_.set_value();
    guard_.reset();
    io_.stop();
    ioThread_.join();
    queue_.reset();
  }

  WorkQueue& queue(const WorkQueue::Limits& limits) {
    queue_ = std::make_unique<WorkQueue>(io_.get_executor(), limits);
    return *queue_;
  }

  // A job that holds its worker until the test ends.
  std::function<void()> slowJob() {
    return [opened = opened_] { opened.wait(); };
  }

  static std::function<void()> signal(std::promise<void>& done) {
    return [&done] { done.set_value(); };
  }

  static void never() { FAIL() << "called although the other one was"; }

  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_{
      io_.get_executor()};
  std::thread ioThread_{[this] { io_.run(); }};
  std::promise<void> gate_;
  std::shared_future<void> opened_ = gate_.get_future().share();
  std::unique_ptr<WorkQueue> queue_;
};

TEST_F(WorkQueueTest, AJobBehindSlowOnesGetsAnIdleWorker) {
  WorkQueue& jobs = queue({4, 1, 16, 60s});
  // Asleep, the idle workers wait to be woken: new ones would take any job.
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(jobs.submit(slowJob(), never));
  ASSERT_TRUE(jobs.submit(slowJob(), never));
  std::promise<void> ran;
  ASSERT_TRUE(jobs.submit(signal(ran), never));
  EXPECT_EQ(ran.get_future().wait_for(kPatience), std::future_status::ready);
}

TEST_F(WorkQueueTest, AJobThatWaitsTooLongIsGivenUpOnceAndNeverRun) {
  WorkQueue& jobs = queue({1, 1, 16, 100ms});
  ASSERT_TRUE(jobs.submit(slowJob(), never));
  std::promise<void> givenUp;
  ASSERT_TRUE(jobs.submit(never, signal(givenUp)));
  EXPECT_EQ(givenUp.get_future().wait_for(kPatience), std::future_status::ready);
}

TEST_F(WorkQueueTest, AFullQueueRefusesAndKeepsWhatItHas) {
  WorkQueue& jobs = queue({1, 1, 1, 60s});
  std::promise<void> started;
  ASSERT_TRUE(jobs.submit(
      [&started, opened = opened_] {
        started.set_value();
        opened.wait();
      },
      never));
  ASSERT_EQ(started.get_future().wait_for(kPatience), std::future_status::ready);
  std::atomic<bool> queuedRan{false};
  ASSERT_TRUE(jobs.submit([&queuedRan] { queuedRan = true; }, never));
  EXPECT_FALSE(jobs.submit(never, never));
  gate_.set_value();
  gate_ = std::promise<void>();  // TearDown opens this one
  queue_.reset();                // runs what was queued, then joins
  EXPECT_TRUE(queuedRan);
}

TEST_F(WorkQueueTest, AJobThatThrowsEndsAloneAndTheWorkerGoesOn) {
  WorkQueue& jobs = queue({1, 1, 16, 60s});
  ASSERT_TRUE(jobs.submit([] { throw std::system_error(EAGAIN, std::generic_category()); }, never));
  ASSERT_TRUE(jobs.submit([] { throw 42; }, never));
  std::promise<void> after;
  ASSERT_TRUE(jobs.submit(signal(after), never));
  EXPECT_EQ(after.get_future().wait_for(kPatience), std::future_status::ready);
}

}  // namespace
