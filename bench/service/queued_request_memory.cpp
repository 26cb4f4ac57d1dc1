// Memory of the service per request that waits for a database worker.
//
// N TLS keep-alive connections open. This program takes the SQLite
// database's write lock, as another writer would, and the first --warm-up
// connections (default 16, the workers of a pool of 8) send a plain save,
// answered when the lock goes half a second later: that wakes every worker
// of the database and opens every pooled connection, which the first lock
// does once and for all, so that it is in the figure before the requests
// rather than divided among them. With the connections idle, the service's
// resident set (RSS) is read. Then the lock again, and on each connection a
// save padded to the body limit with a member the service does not read
// (`"pad":[[],[],…]`), one every --gap-ms: the saves queue for the
// database's workers. With all of them sent, RSS is read again while they
// wait; (mean while waiting − before) / N is the figure per queued request.
// Then the lock goes: every save must be answered 200, none before. RSS
// after the answers shows what the service did not give back.
//
// The service refuses a request that waits more than 5 s for a worker, and
// SQLite gives up a lock wait after 5 s: the lock is held about 2 s.
//
// One thread: the client spends its time waiting, and the service under
// test shares the machine's cores with it.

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

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace net = boost::asio;
namespace ssl = net::ssl;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using ErrorCode = boost::system::error_code;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Options {
  std::string host = "localhost";
  std::string port;
  std::string target = "/phpapi/consultaPuntosOperadores.php";
  std::string caFile;
  std::string database;  // the SQLite file the service saves into
  int pid = 0;
  std::size_t requests = 200;
  std::size_t bodyBytes = 64 * 1024;
  std::size_t warmUp = 16;
  // The demo's branch 35, saved with the goals it already has.
  std::string save =
      R"({"db_host":"localhost,1433","action":"guardaMetas","sucursal":35,"base":200,)"
      R"("optima":350,"ideal":500})";
  std::chrono::milliseconds gap{5};
  // Handshakes under way at once: more would overflow the listening queue.
  std::size_t opening = 64;
};

[[noreturn]] void fail(const std::string& message) {
  std::cerr << "queued_request_memory: " << message << '\n';
  std::exit(1);
}

const char* kUsage =
    "usage: queued_request_memory --port P --ca FILE --pid PID --database FILE\n"
    "         [--requests N] [--body-bytes B] [--gap-ms MS] [--warm-up N] [--host NAME]\n"
    "         [--target PATH]\n";

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; i += 2) {
    const std::string name = argv[i];
    if (i + 1 >= argc) fail(name + " needs a value\n" + kUsage);
    const std::string value = argv[i + 1];
    if (name == "--port") options.port = value;
    else if (name == "--ca") options.caFile = value;
    else if (name == "--pid") options.pid = std::stoi(value);
    else if (name == "--database") options.database = value;
    else if (name == "--requests") options.requests = std::stoul(value);
    else if (name == "--body-bytes") options.bodyBytes = std::stoul(value);
    else if (name == "--gap-ms") options.gap = std::chrono::milliseconds(std::stol(value));
    else if (name == "--warm-up") options.warmUp = std::stoul(value);
    else if (name == "--host") options.host = value;
    else if (name == "--target") options.target = value;
    else fail("unknown option " + name + "\n" + kUsage);
  }
  if (options.port.empty() || options.caFile.empty() || options.database.empty() ||
      options.pid == 0 || options.requests == 0 || options.warmUp == 0) {
    fail(kUsage);
  }
  return options;
}

// The save with a "pad" member of empty arrays, blanks making up the rest:
// exactly `bytes` long.
std::string paddedSave(const std::string& save, std::size_t bytes) {
  std::string body = save.substr(0, save.size() - 1) + R"(,"pad":[)";
  const std::size_t end = 2;  // "]}"
  if (body.size() + end + 2 > bytes) fail("--body-bytes is too small for the save");
  const std::size_t elements = (bytes - body.size() - end + 1) / 3;
  for (std::size_t i = 0; i < elements; ++i) body += i == 0 ? "[]" : ",[]";
  body += "]}";
  body.append(bytes - body.size(), ' ');
  return body;
}

// Another writer of the service's database: while it holds its transaction,
// every save waits.
class WriteLock {
public:
  explicit WriteLock(const std::string& file) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      fail("cannot open " + file + ": " + sqlite3_errmsg(db_));
    }
    sqlite3_busy_timeout(db_, 5000);
  }
  ~WriteLock() { sqlite3_close(db_); }
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;

  void take() { run("BEGIN IMMEDIATE"); }
  void release() { run("ROLLBACK"); }

private:
  void run(const char* statement) {
    char* error = nullptr;
    if (sqlite3_exec(db_, statement, nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string why = error != nullptr ? error : "unknown error";
      sqlite3_free(error);
      fail(std::string(statement) + ": " + why);
    }
  }

  sqlite3* db_ = nullptr;
};

class Run;

// One keep-alive connection: a plain save, then, when told, the padded one.
class Connection : public std::enable_shared_from_this<Connection> {
public:
  Connection(Run& run, net::io_context& io, ssl::context& tls) : run_(run), stream_(io, tls) {}
  void open(const tcp::resolver::results_type& server);
  void sendPlain();
  void sendPadded();

private:
  void send(const std::string& body, void (Connection::*answered)());
  void savedPlain();
  void savedPadded();
  void check(ErrorCode error, const char* step);

  Run& run_;
  ssl::stream<tcp::socket> stream_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> request_;
  http::response<http::string_body> response_;
};

class Run {
public:
  explicit Run(Options options)
      : options_(std::move(options)),
        padded_(paddedSave(options_.save, options_.bodyBytes)),
        tls_(ssl::context::tls_client),
        lock_(options_.database) {
    tls_.set_verify_mode(ssl::verify_peer);
    tls_.load_verify_file(options_.caFile);
    server_ = tcp::resolver(io_).resolve("127.0.0.1", options_.port);
  }

  void execute() {
    std::cout << options_.requests << " connections, then as many saves of "
              << padded_.size() << " bytes queued behind a write lock" << std::endl;
    while (opened_ < options_.requests && opened_ < options_.opening) openOne();
    io_.run();
  }

  const Options& options() const { return options_; }
  const std::string& padded() const { return padded_; }

  // A handshake done frees its place for the next one.
  void connected() {
    if (opened_ < options_.requests) openOne();
    if (++connected_ < options_.requests) return;
    lock_.take();
    for (std::size_t i = 0; i < warmUp(); ++i) connections_[i]->sendPlain();
    after(500ms, [this] { lock_.release(); });
  }

  void savedPlain(const http::response<http::string_body>& response) {
    if (response.result() != http::status::ok) {
      fail("plain save answered " + std::to_string(response.result_int()) + ": " +
           response.body());
    }
    if (++warmedUp_ < warmUp()) return;
    // The service's side of the last answers settles meanwhile.
    after(1s, [this] { sampleThen(baseline_, [this] { lockAndSend(); }); });
  }

  void savedPadded(const http::response<http::string_body>& response) {
    if (!released_) fail("a save was answered while the database was locked: " + response.body());
    if (response.result() != http::status::ok || response.body() != R"({"guardado":true})") {
      fail("save answered " + std::to_string(response.result_int()) + ": " + response.body());
    }
    if (++saved_ < options_.requests) return;
    answeredAfter_ = Clock::now() - releasedAt_;
    after(1s, [this] { sampleThen(afterwards_, [this] { report(); }); });
  }

private:
  std::size_t warmUp() const { return std::min(options_.warmUp, options_.requests); }

  void openOne() {
    auto connection = std::make_shared<Connection>(*this, io_, tls_);
    connections_.push_back(connection);
    ++opened_;
    connection->open(server_);
  }

  void after(Clock::duration wait, std::function<void()> then) {
    timer_.expires_after(wait);
    timer_.async_wait([then = std::move(then)](ErrorCode) { then(); });
  }

  // The mean of five readings, 100 ms apart.
  void sampleThen(double& mean, std::function<void()> then, long sum = 0, int taken = 0) {
    sum += bench::smapsKiB(options_.pid, "Rss");
    if (++taken < 5) {
      return after(100ms, [this, &mean, then = std::move(then), sum, taken]() mutable {
        sampleThen(mean, std::move(then), sum, taken);
      });
    }
    mean = static_cast<double>(sum) / static_cast<double>(taken);
    then();
  }

  void lockAndSend() {
    lock_.take();
    lockedAt_ = Clock::now();
    sendNext();
  }

  void sendNext() {
    connections_[sent_++]->sendPadded();
    if (sent_ < connections_.size()) return after(options_.gap, [this] { sendNext(); });
    // The last saves reach their queue meanwhile.
    after(300ms, [this] { sampleThen(waiting_, [this] { release(); }); });
  }

  void release() {
    lock_.release();
    releasedAt_ = Clock::now();
    released_ = true;
  }

  void report() const {
    const auto n = static_cast<double>(options_.requests);
    const double perRequest = (waiting_ - baseline_) / n;
    const double bodyKiB = static_cast<double>(padded_.size()) / 1024;
    std::printf("service RSS with %zu idle connections: %.0f KiB\n", options_.requests, baseline_);
    std::printf("with a save of %zu bytes waiting on each: %.0f KiB (lock held %.1f s)\n",
                padded_.size(), waiting_,
                std::chrono::duration<double>(releasedAt_ - lockedAt_).count());
    std::printf("every save answered 200 within %.2f s of the lock's release\n",
                std::chrono::duration<double>(answeredAfter_).count());
    std::printf("after the answers: %.0f KiB, %.1f KiB per request above the idle connections\n",
                afterwards_, (afterwards_ - baseline_) / n);
    std::printf("per queued request: %.1f KiB, %.2f times its body of %.1f KiB\n", perRequest,
                perRequest / bodyKiB, bodyKiB);
    std::fflush(stdout);
  }

  Options options_;
  std::string padded_;
  net::io_context io_;
  ssl::context tls_;
  WriteLock lock_;
  tcp::resolver::results_type server_;
  net::steady_timer timer_{io_};
  std::vector<std::shared_ptr<Connection>> connections_;
  std::size_t opened_ = 0;
  std::size_t connected_ = 0;
  std::size_t warmedUp_ = 0;
  std::size_t sent_ = 0;
  std::size_t saved_ = 0;
  bool released_ = false;
  double baseline_ = 0;
  double waiting_ = 0;
  double afterwards_ = 0;
  Clock::time_point lockedAt_;
  Clock::time_point releasedAt_;
  Clock::duration answeredAfter_{};
};

void Connection::open(const tcp::resolver::results_type& server) {
  const Options& options = run_.options();
  bench::verifyServerAs(stream_, options.host);
  net::async_connect(stream_.next_layer(), server,
                     [self = shared_from_this()](ErrorCode error, const tcp::endpoint&) {
                       self->check(error, "connect");
                       self->stream_.next_layer().set_option(tcp::no_delay(true));
                       self->stream_.async_handshake(ssl::stream_base::client,
                                                     [self](ErrorCode e) {
                                                       self->check(e, "TLS handshake");
                                                       self->run_.connected();
                                                     });
                     });
}

void Connection::sendPlain() { send(run_.options().save, &Connection::savedPlain); }

void Connection::sendPadded() { send(run_.padded(), &Connection::savedPadded); }

void Connection::send(const std::string& body, void (Connection::*answered)()) {
  const Options& options = run_.options();
  request_ = bench::jsonPost(options.host, options.target, body);
  http::async_write(
      stream_, request_, [self = shared_from_this(), answered](ErrorCode error, std::size_t) {
        self->check(error, "request");
        self->request_ = {};
        self->response_ = {};
        http::async_read(self->stream_, self->buffer_, self->response_,
                         [self, answered](ErrorCode e, std::size_t) {
                           self->check(e, "answer");
                           ((*self).*answered)();
                         });
      });
}

void Connection::savedPlain() { run_.savedPlain(response_); }

void Connection::savedPadded() { run_.savedPadded(response_); }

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
