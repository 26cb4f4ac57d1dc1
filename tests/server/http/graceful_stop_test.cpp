// A stop drops no request: the service stops listening, answers the
// requests of the connections it had accepted (within the drain), and closes
// each with close_notify.

#include "live_service.h"
#include "scratch_folder.h"
#include "tls_connection.h"

#include <db/store.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>
#include <soci/soci.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace lumedra::service;
using namespace std::chrono_literals;
using testing_support::TlsClient;
using testing_support::TlsConnection;
using Clock = std::chrono::steady_clock;

constexpr const char* kPoints =
    R"({"db_host":"localhost,1433","action":"consultaPuntos","sucursal":"12","tipo":"Todos"})";
// Liveness bound, not a timing goal.
constexpr auto kPatience = 10s;

// The client here never answers close_notify: the service need not wait
// the default 2 s for it.
HttpLimits quickLinger() {
  HttpLimits limits;
  limits.linger = 200ms;
  return limits;
}

class GracefulStopTest : public testing::Test {
protected:
  DatabaseConfig database() const {
    DatabaseConfig config;
    config.target = (folder_.path() / "service.db").string();
    return config;
  }

  void start(const HttpLimits& limits) {
    service_ = std::make_unique<LiveService>(database(), limits);
    port_ = service_->port();
  }

  // A branch whose points answer (some 5 MB) outgrows the sockets' buffers.
  void seedLargeBranch() {
    Dataset data;
    data.branches.push_back({kLargeBranch, "Grande", {100, 200, 300}});
    for (int i = 0; i < 60'000; ++i) {
      const std::string name = "Operador " + std::to_string(i);
      data.operators.push_back({kLargeBranch, name, "Local"});
      data.points.push_back({kLargeBranch, name, 150.5, 20});
    }
    Store(database()).load(data);
  }

  static constexpr const char* kLargeBranch = "77";

  // stop() returns once every connection is closed.
  std::future<void> stopInBackground() {
    return std::async(std::launch::async, [this] { service_->https().stop(); });
  }

  bool listening() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket probe(io);
    boost::system::error_code error;
    probe.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_)},
                  error);
    return !error;
  }

  ScratchFolder folder_;
  std::unique_ptr<LiveService> service_;
  int port_ = 0;
};

TEST_F(GracefulStopTest, AcceptedConnectionsAreAnsweredAndIdleOnesClosedCleanly) {
  start(quickLinger());
  TlsClient client;
  // Accepted, their requests still to come: a rolling restart's connections.
  std::vector<std::unique_ptr<TlsConnection>> fresh;
  for (int i = 0; i < 16; ++i) fresh.push_back(std::make_unique<TlsConnection>(client, port_));
  TlsConnection idle(client, port_);
  ASSERT_EQ(idle.post(kPoints), 200);

  auto stopped = stopInBackground();
  const auto deadline = Clock::now() + kPatience;
  while (listening() && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
  ASSERT_FALSE(listening()) << "the stop must close the listening socket first";

  EXPECT_TRUE(idle.closedWithin(5s));
  EXPECT_TRUE(idle.closedCleanly()) << "an idle connection closes with close_notify";
  for (const auto& connection : fresh) {
    EXPECT_EQ(connection->post(kPoints), 200);
    EXPECT_TRUE(connection->lastAnswerCloses());
    EXPECT_TRUE(connection->closedWithin(5s));
    EXPECT_TRUE(connection->closedCleanly());
  }
  EXPECT_EQ(stopped.wait_for(kPatience), std::future_status::ready);
}

TEST_F(GracefulStopTest, AKeepAliveAnswerUnderWayWhenTheStopBeginsIsTheConnectionsLast) {
  seedLargeBranch();
  start(quickLinger());
  TlsClient client;
  TlsConnection connection(client, port_, 8192);
  connection.postAndAwaitAnswer(
      R"({"db_host":"localhost,1433","action":"consultaPuntos","sucursal":"77","tipo":"Todos"})");

  auto stopped = stopInBackground();
  const auto deadline = Clock::now() + kPatience;
  while (listening() && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(connection.readAnswer(), 200);
  EXPECT_FALSE(connection.lastAnswerCloses()) << "promised before the stop began";
  // Not after the drain's 10 s: nothing more will be answered.
  EXPECT_TRUE(connection.closedWithin(3s));
  EXPECT_TRUE(connection.closedCleanly());
  EXPECT_EQ(stopped.wait_for(kPatience), std::future_status::ready);
}

TEST_F(GracefulStopTest, AConnectionThatSendsNothingIsClosedCleanlyWhenTheDrainEnds) {
  HttpLimits limits = quickLinger();
  limits.drain = 300ms;
  start(limits);
  TlsClient client;
  TlsConnection silent(client, port_);

  const auto began = Clock::now();
  auto stopped = stopInBackground();
  EXPECT_TRUE(silent.closedWithin(5s));
  EXPECT_TRUE(silent.closedCleanly());
  EXPECT_GE(Clock::now() - began, limits.drain) << "closed before its drain ended";
  EXPECT_EQ(stopped.wait_for(kPatience), std::future_status::ready);
}

// Sessions still held by a save and by the stopped I/O threads' queues go
// with the service, after every part of it that they use.
TEST_F(GracefulStopTest, ADrainCutShortLeavesNoSessionBehindTheService) {
  HttpLimits limits = quickLinger();
  limits.drain = 100ms;
  limits.stopGrace = 300ms;
  start(limits);
  // Another writer holds the database: the save waits for it past the stop.
  soci::session writer("sqlite3", "db=" + database().target);
  writer << "BEGIN EXCLUSIVE";
  TlsClient client;
  TlsConnection connection(client, port_);
  const std::string save =
      R"({"db_host":"localhost,1433","action":"guardaMetas","sucursal":12,"base":1,"optima":2,"ideal":3})";
  connection.write("POST /phpapi/consultaPuntosOperadores.php HTTP/1.1\r\nHost: localhost\r\n"
                   "Content-Type: application/json\r\nContent-Length: " +
                   std::to_string(save.size()) + "\r\n\r\n" + save);
  std::this_thread::sleep_for(200ms);

  service_->https().stop();
  // The save ends now, its answer queued for an I/O thread that has stopped.
  writer << "ROLLBACK";
  service_.reset();
}

}  // namespace
