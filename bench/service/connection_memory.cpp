// Memory of a server per open TLS keep-alive connection. First a warm-up:
// 64 connections send 20 requests each and close, so that what a server sets
// up once under load (pooled database connections and their caches, each
// thread's allocator and TLS state) is not counted per connection. Then it
// opens N connections
// (verifying the server's certificate), sends the points request on each
// every period, spread over the period, and checks that every answer is 200.
// Once all are open and each has been answered, it waits one more period and
// then samples the server's proportional set size (PSS, the pages it shares
// counted in part) once a second for a period: (mean with N open − PSS before
// the first connection) / N. The server is the processes given with --pid
// and their children (nginx's workers under its master).
//
// One thread: the client spends its time waiting, and the servers under test
// share the machine's cores with it.

#include "bench_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>


#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace net = boost::asio;
namespace ssl = net::ssl;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using ErrorCode = boost::system::error_code;
using namespace std::chrono_literals;

struct Options {
  std::string host = "localhost";
  std::string port;
  std::string target = "/phpapi/consultaPuntosOperadores.php";
  std::string body;
  std::string caFile;
  std::vector<int> pids;
  std::size_t connections = 6000;
  // Handshakes under way at once: more would overflow the listening queue.
  std::size_t opening = 64;
  std::size_t warmUpRequests = 20;
  std::chrono::milliseconds period = 6s;
};

[[noreturn]] void fail(const std::string& message) {
  std::cerr << "connection_memory: " << message << '\n';
  std::exit(1);
}

const char* kUsage =
    "usage: connection_memory --port P --ca FILE --body JSON --pid PID [--pid PID...]\n"
    "         [--connections N] [--period-ms MS] [--host NAME] [--target PATH]\n";

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; i += 2) {
    const std::string name = argv[i];
    if (i + 1 >= argc) fail(name + " needs a value\n" + kUsage);
    const std::string value = argv[i + 1];
    if (name == "--port") options.port = value;
    else if (name == "--ca") options.caFile = value;
    else if (name == "--body") options.body = value;
    else if (name == "--pid") options.pids.push_back(std::stoi(value));
    else if (name == "--connections") options.connections = std::stoul(value);
    else if (name == "--period-ms") options.period = std::chrono::milliseconds(std::stol(value));
    else if (name == "--host") options.host = value;
    else if (name == "--target") options.target = value;
    else fail("unknown option " + name + "\n" + kUsage);
  }
  if (options.port.empty() || options.caFile.empty() || options.body.empty() ||
      options.pids.empty() || options.connections == 0) {
    fail(kUsage);
  }
  return options;
}

std::vector<int> childrenOf(int pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                     "/children");
  std::vector<int> children;
  for (int child; file >> child;) children.push_back(child);
  return children;
}

long serverPssKiB(const std::vector<int>& pids) {
  long total = 0;
  for (const int pid : pids) {
    total += bench::smapsKiB(pid, "Pss") + serverPssKiB(childrenOf(pid));
  }
  return total;
}

class Run;

// One keep-alive connection: the request, its answer, then a wait of a
// period, over and over.
class Connection : public std::enable_shared_from_this<Connection> {
public:
  // A warm-up connection sends `warmUpRequests` requests back to back,
  // then closes.
  Connection(Run& run, net::io_context& io, ssl::context& tls, std::size_t warmUpRequests = 0)
      : run_(run), stream_(io, tls), timer_(io), warmUpLeft_(warmUpRequests) {}
  void open(const tcp::resolver::results_type& server);
  void close() { stream_.next_layer().close(); }

private:
  void onConnected(ErrorCode error);
  void onHandshake(ErrorCode error);
  void send();
  void onSent(ErrorCode error);
  void onAnswer(ErrorCode error);
  void warmUp();
  void check(ErrorCode error, const char* step);

  Run& run_;
  ssl::stream<tcp::socket> stream_;
  net::steady_timer timer_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> request_;
  http::response<http::string_body> response_;
  bool answeredBefore_ = false;
  std::size_t warmUpLeft_;
};

class Run {
public:
  explicit Run(Options options) : options_(std::move(options)), tls_(ssl::context::tls_client) {
    tls_.set_verify_mode(ssl::verify_peer);
    tls_.load_verify_file(options_.caFile);
    server_ = tcp::resolver(io_).resolve("127.0.0.1", options_.port);
  }

  void execute() {
    for (std::size_t i = 0; i < options_.opening; ++i) {
      connections_.push_back(
          std::make_shared<Connection>(*this, io_, tls_, options_.warmUpRequests));
      connections_.back()->open(server_);
    }
    io_.run();
  }

  const Options& options() const { return options_; }

  void warmedUp() {
    if (++warmedUp_ < options_.opening) return;
    for (const auto& connection : connections_) connection->close();
    connections_.clear();
    // The server's side of the connections goes meanwhile.
    sampler_.expires_after(1s);
    sampler_.async_wait([this](ErrorCode) { openAll(); });
  }

  // The first answer of a connection frees its place for the next handshake.
  void answeredFirst() {
    ++answered_;
    if (opened_ < options_.connections) return openOne();
    if (answered_ == options_.connections) allAnswered();
  }

  // Spreads a connection's requests over the period.
  std::chrono::milliseconds firstWait() {
    return std::chrono::milliseconds(
        std::uniform_int_distribution<long>(0, options_.period.count())(random_));
  }

private:
  using Clock = std::chrono::steady_clock;

  void openAll() {
    baselineKiB_ = serverPssKiB(options_.pids);
    std::cout << "server PSS before the connections, after a warm-up: " << baselineKiB_ << " KiB"
              << std::endl;
    started_ = Clock::now();
    while (opened_ < options_.connections && opened_ < options_.opening) openOne();
  }

  void openOne() {
    auto connection = std::make_shared<Connection>(*this, io_, tls_);
    connections_.push_back(connection);
    ++opened_;
    connection->open(server_);
  }

  void allAnswered() {
    const auto took = std::chrono::duration<double>(Clock::now() - started_).count();
    std::cout << options_.connections << " connections open and answered in " << took
              << " s; sampling after one more period" << std::endl;
    sampler_.expires_after(options_.period);
    sampler_.async_wait([this](ErrorCode) { sample(); });
  }

  void sample() {
    samples_.push_back(serverPssKiB(options_.pids));
    if (samples_.size() * 1s < options_.period) {
      sampler_.expires_after(1s);
      return sampler_.async_wait([this](ErrorCode) { sample(); });
    }
    report();
    io_.stop();
  }

  void report() const {
    long sum = 0;
    for (const long kib : samples_) sum += kib;
    const double mean = static_cast<double>(sum) / static_cast<double>(samples_.size());
    const double perConnection =
        (mean - static_cast<double>(baselineKiB_)) / static_cast<double>(options_.connections);
    std::printf("server PSS with %zu connections open: %.0f KiB (mean of %zu samples)\n",
                options_.connections, mean, samples_.size());
    std::printf("per connection: %.1f KiB\n", perConnection);
  }

  Options options_;
  net::io_context io_;
  ssl::context tls_;
  tcp::resolver::results_type server_;
  std::mt19937 random_{std::random_device{}()};
  std::vector<std::shared_ptr<Connection>> connections_;
  std::size_t opened_ = 0;
  std::size_t answered_ = 0;
  std::size_t warmedUp_ = 0;
  long baselineKiB_ = 0;
  std::vector<long> samples_;
  Clock::time_point started_;
  net::steady_timer sampler_{io_};
};

void Connection::open(const tcp::resolver::results_type& server) {
  const Options& options = run_.options();
  bench::verifyServerAs(stream_, options.host);
  request_ = bench::jsonPost(options.host, options.target, options.body);
  net::async_connect(stream_.next_layer(), server,
                     [self = shared_from_this()](ErrorCode error, const tcp::endpoint&) {
                       self->onConnected(error);
                     });
}

void Connection::onConnected(ErrorCode error) {
  check(error, "connect");
  stream_.next_layer().set_option(tcp::no_delay(true));
  stream_.async_handshake(ssl::stream_base::client,
                          [self = shared_from_this()](ErrorCode e) { self->onHandshake(e); });
}

void Connection::onHandshake(ErrorCode error) {
  check(error, "TLS handshake");
  send();
}

void Connection::send() {
  http::async_write(stream_, request_, [self = shared_from_this()](ErrorCode e, std::size_t) {
    self->onSent(e);
  });
}

void Connection::onSent(ErrorCode error) {
  check(error, "request");
  response_ = {};
  http::async_read(stream_, buffer_, response_,
                   [self = shared_from_this()](ErrorCode e, std::size_t) { self->onAnswer(e); });
}

void Connection::onAnswer(ErrorCode error) {
  check(error, "answer");
  if (response_.result() != http::status::ok) {
    fail("answer " + std::to_string(response_.result_int()) + ": " + response_.body());
  }
  if (!response_.keep_alive()) fail("the server closes a keep-alive connection");
  if (warmUpLeft_ > 0) return warmUp();
  const bool first = !answeredBefore_;
  answeredBefore_ = true;
  timer_.expires_after(first ? run_.firstWait() : run_.options().period);
  timer_.async_wait([self = shared_from_this()](ErrorCode) { self->send(); });
  if (first) run_.answeredFirst();
}

void Connection::warmUp() {
  if (--warmUpLeft_ == 0) return run_.warmedUp();
  send();
}

void Connection::check(ErrorCode error, const char* step) {
  if (error) fail(std::string(step) + ": " + error.message());
}

}  // namespace

int main(int argc, char** argv) {
  bench::raiseOpenFileLimit();
  try {
    Run run(parse(argc, argv));
    run.execute();
  } catch (const std::exception& error) {
    fail(error.what());
  }
  return 0;
}
