// Hostile clients against the real service process over real TLS: what one
// connection or one address can make the service hold (memory, processor
// time, connections) has a bound, also for a host that holds a whole IPv6
// /64, and a body in a transfer coding the service does not read is
// refused, not taken for the next request.

#include "service_process_test.h"
#include "tls_connection.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <openssl/ssl.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace net = boost::asio;
using nlohmann::json;
using testing_support::fileText;
using testing_support::freePort;
using testing_support::occurrences;
using testing_support::ServiceProcess;
using testing_support::TlsClient;
using testing_support::TlsConnection;
using namespace std::chrono_literals;

const std::string kProbe = R"({"db_host":"localhost,1433","action":""})";
const std::string kHeadStart =
    "POST /phpapi/consultaPuntosOperadores.php HTTP/1.1\r\nHost: localhost\r\n"
    "Content-Type: application/json\r\n";

class HostileClientsTest : public ServiceProcessTest {
protected:
  void start(const json& settings = json::object()) {
    port_ = freePort();
    json config = testing_support::serviceConfig(port_);
    config.update(settings);
    startService(config, port_);
  }

  int port_ = 0;
};

// A refused connection is closed at once; one within the limits only at the
// handshake deadline, 10 s. The patience between leaves room for a machine
// busy with other suites.
constexpr auto kRefusalPatience = 5s;

// A plain TCP connection that never starts its handshake, from `source`.
class BareConnection {
public:
  BareConnection(int port, const std::string& source, const std::string& server = "127.0.0.1")
      : socket_(io_) {
    const net::ip::tcp::endpoint from(net::ip::make_address(source), 0);
    socket_.open(from.protocol());
    socket_.bind(from);
    socket_.connect({net::ip::make_address(server), static_cast<unsigned short>(port)});
  }

  // True when the service closes it within the patience.
  bool closedWithin(std::chrono::milliseconds patience) {
    char byte = 0;
    boost::system::error_code error;
    socket_.async_read_some(net::buffer(&byte, 1),
                            [&error](boost::system::error_code read, std::size_t) { error = read; });
    io_.restart();
    io_.run_for(patience);
    const bool closed = error == net::error::eof || error == net::error::connection_reset;
    if (!closed) {
      socket_.cancel();
      io_.run();
    }
    return closed;
  }

private:
  net::io_context io_;
  net::ip::tcp::socket socket_;
};

std::vector<std::unique_ptr<BareConnection>> connect(int count, int port) {
  std::vector<std::unique_ptr<BareConnection>> connections;
  for (int i = 0; i < count; ++i) {
    connections.push_back(std::make_unique<BareConnection>(port, "127.0.0.1"));
  }
  return connections;
}

// Drops the connections the service closes, until `limit` are left or the
// patience is over. The service accepts them in any order, so which of them
// are over its limit is its choice.
void keepThoseNotClosed(std::vector<std::unique_ptr<BareConnection>>& connections, int limit) {
  const auto patience = std::chrono::steady_clock::now() + kRefusalPatience;
  while (connections.size() > static_cast<std::size_t>(limit) &&
         std::chrono::steady_clock::now() < patience) {
    std::erase_if(connections,
                  [](const auto& connection) { return connection->closedWithin(50ms); });
  }
}

// A network namespace of the test's own with `addresses` on its loopback:
// the calling thread, and the processes it starts, live in it until the
// object goes, which deletes it.
class NetworkNamespace {
public:
  explicit NetworkNamespace(const std::vector<std::string>& addresses)
      : name_("lumedra-test-" + std::to_string(::getpid())),
        home_(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
    if (!run("ip netns add " + name_)) return;
    made_ = true;
    if (!run("ip -n " + name_ + " link set lo up")) return;
    for (const std::string& address : addresses) {
      // nodad: usable at once, without duplicate address detection.
      if (!run("ip -n " + name_ + " addr add " + address + " dev lo nodad")) return;
    }
    const int space = ::open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
    entered_ = home_ >= 0 && space >= 0 && ::setns(space, CLONE_NEWNET) == 0;
    if (!entered_) failure_ = "cannot enter " + name_ + ": " + std::strerror(errno);
    if (space >= 0) ::close(space);
  }

  ~NetworkNamespace() {
    if (entered_ && ::setns(home_, CLONE_NEWNET) != 0) ADD_FAILURE() << "still in " << name_;
    if (home_ >= 0) ::close(home_);
    if (made_) run("ip netns del " + name_);
  }

  NetworkNamespace(const NetworkNamespace&) = delete;
  NetworkNamespace& operator=(const NetworkNamespace&) = delete;

  bool entered() const { return entered_; }
  const std::string& failure() const { return failure_; }

private:
  bool run(const std::string& command) {
    if (std::system(command.c_str()) == 0) return true;
    failure_ = "failed: " + command;
    return false;
  }

  std::string name_;
  int home_;
  bool made_ = false;
  bool entered_ = false;
  std::string failure_;
};

// Making a network namespace and addressing its loopback take CAP_SYS_ADMIN
// and CAP_NET_ADMIN, which root has on a machine but not in every container.
bool mayMakeNetworkNamespaces() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (!line.starts_with("CapEff:")) continue;
    const unsigned long long effective = std::stoull(line.substr(7), nullptr, 16);
    constexpr unsigned long long kNeeded = (1ULL << 12) | (1ULL << 21);  // NET_ADMIN, SYS_ADMIN
    return (effective & kNeeded) == kNeeded;
  }
  return false;
}

bool noClientConnectionOpen(int adminPort) {
  for (auto patience = std::chrono::steady_clock::now() + kRefusalPatience;
       std::chrono::steady_clock::now() < patience; std::this_thread::sleep_for(20ms)) {
    const auto metrics = testing_support::getAdmin(adminPort, "/metrics").body;
    if (metrics.find("\nlumedra_open_connections 0\n") != std::string::npos) return true;
  }
  return false;
}

// ---- memory ---------------------------------------------------------------

struct FramingCase {
  const char* name;
  std::string endlessPart;  // after the head; then 'a' without end
};

TEST_F(HostileClientsTest, EndlessChunkFramingIsRefusedWithinBoundedMemory) {
  constexpr std::size_t kFlood = 32u << 20;
  constexpr long kGrowthLimitKib = 16 * 1024;
  start();
  const std::vector<FramingCase> cases = {
      {"chunk_extension", "1;"},
      {"trailer", "0\r\nX-a: "},
  };
  const std::string piece(64 * 1024, 'a');
  const long before = service_->memoryKib("VmRSS");
  for (const FramingCase& framing : cases) {
    TlsClient client;
    TlsConnection connection(client, port_);
    connection.write(kHeadStart + "Transfer-Encoding: chunked\r\n\r\n" + framing.endlessPart);
    try {
      for (std::size_t sent = 0; sent < kFlood && !connection.answerArrived();
           sent += piece.size()) {
        connection.write(piece);
      }
    } catch (const std::exception&) {
      // The service may close before the flood ends.
    }
    EXPECT_EQ(connection.readAnswer(), 413) << framing.name;
    EXPECT_TRUE(connection.lastAnswerCloses()) << framing.name;
  }
  EXPECT_LT(service_->memoryKib("VmHWM") - before, kGrowthLimitKib);
}

// An empty chunked body's last chunk may come in pieces as small as TCP
// makes them; each write here is a TLS record the service reads on its own.
// An empty body is no request the service knows (400), and it goes on.
TEST_F(HostileClientsTest, AnEmptyChunkedBodyInPiecesIsAnsweredAndTheServiceGoesOn) {
  start();
  const std::vector<std::vector<std::string>> cases = {
      {"0\r\n", "\r", "\n"},
      {"0", "\r\n", "\r\n"},
      {"0\r\n", "X-a: b\r\n", "\r", "\n"},
      {"0\r\n", "0\r\n\r\n"},  // a field without a name
  };
  for (const auto& pieces : cases) {
    TlsClient client;
    TlsConnection connection(client, port_);
    connection.write(kHeadStart + "Transfer-Encoding: chunked\r\n\r\n");
    for (const std::string& piece : pieces) connection.write(piece);
    EXPECT_EQ(connection.readAnswer(), 400) << testing::PrintToString(pieces);
  }
  TlsClient client;
  EXPECT_EQ(TlsConnection(client, port_).post(kProbe), 200);
}

// ---- processor time ------------------------------------------------------

struct GroupCase {
  const char* group;
  bool accepted;
};

// A finite-field group costs the service some hundred times the processor
// time of an elliptic curve for each handshake.
TEST_F(HostileClientsTest, Tls13HandshakesUseEllipticCurveGroupsOnly) {
  start();
  const std::vector<GroupCase> cases = {
      {"ffdhe2048", false}, {"ffdhe8192", false}, {"X25519", true},
      {"P-256", true},      {"P-384", true},
  };
  for (const GroupCase& offered : cases) {
    TlsClient client;
    SSL_CTX* tls = client.tls().native_handle();
    SSL_CTX_set_min_proto_version(tls, TLS1_3_VERSION);
    SSL_CTX_set_max_proto_version(tls, TLS1_3_VERSION);
    ASSERT_EQ(SSL_CTX_set1_groups_list(tls, offered.group), 1) << offered.group;
    bool connected = false;
    try {
      TlsConnection connection(client, port_);
      connected = connection.post(kProbe) == 200;
    } catch (const std::exception&) {
    }
    EXPECT_EQ(connected, offered.accepted) << offered.group;
  }
}

// ---- transfer and content codings ----------------------------------------

struct CodingCase {
  const char* name;
  std::string headers;
  int status;
};

// The body is a whole second request: a server that ignores the coding
// answers it too.
TEST_F(HostileClientsTest, AnUnknownCodingIsRefusedAndNothingAfterItIsRead) {
  start();
  const std::string smuggled = "GET /healthz HTTP/1.1\r\nHost: localhost\r\n\r\n";
  const std::string length = "Content-Length: " + std::to_string(smuggled.size()) + "\r\n";
  const std::vector<CodingCase> cases = {
      {"gzip", "Transfer-Encoding: gzip\r\n", 501},
      {"gzip_with_length", "Transfer-Encoding: gzip\r\n" + length, 501},
      {"chunked_then_gzip", "Transfer-Encoding: chunked, gzip\r\n", 501},
      // The parser refuses this one itself.
      {"two_lines", "Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n", 400},
      {"second_content_encoding",
       "Content-Encoding: identity\r\nContent-Encoding: gzip\r\n" + length, 415},
      {"content_encoding_list", "Content-Encoding: identity, gzip\r\n" + length, 415},
  };
  for (const CodingCase& coding : cases) {
    TlsClient client;
    TlsConnection connection(client, port_);
    connection.write(kHeadStart + coding.headers + "\r\n" + smuggled);
    EXPECT_EQ(connection.readAnswer(), coding.status) << coding.name;
    EXPECT_TRUE(connection.lastAnswerCloses()) << coding.name;
    EXPECT_TRUE(connection.closedWithin(5s)) << coding.name << ": answered again";
  }
}

// ---- connections ---------------------------------------------------------

TEST_F(HostileClientsTest, OneAddressCannotTakeEveryConnection) {
  constexpr int kPerClient = 4;
  const int adminPort = freePort();
  start({{"max_connections_per_client", kPerClient}, {"admin_port", adminPort}});
  // The probe that saw the service start may hold its place a moment longer.
  ASSERT_TRUE(noClientConnectionOpen(adminPort));
  std::vector<std::unique_ptr<BareConnection>> held = connect(kPerClient + 3, port_);
  keepThoseNotClosed(held, kPerClient);
  EXPECT_EQ(held.size(), static_cast<std::size_t>(kPerClient)) << "those over the limit closed";

  TlsClient other;
  other.setSourceAddress("127.0.0.2");
  EXPECT_EQ(TlsConnection(other, port_).post(kProbe), 200) << "another client is served";

  // A connection that goes gives its place back.
  held.pop_back();
  TlsClient same;
  int status = 0;
  for (auto patience = std::chrono::steady_clock::now() + 5s;
       status != 200 && std::chrono::steady_clock::now() < patience;) {
    try {
      status = TlsConnection(same, port_).post(kProbe);
    } catch (const std::exception&) {
    }
  }
  EXPECT_EQ(status, 200);
  EXPECT_EQ(occurrences(fileText(log()), "max_connections_per_client (4) open from 127.0.0.1"),
            1u)
      << "logged once a minute: " << fileText(log());
}

// A host commonly holds a whole IPv6 /64: its addresses count as one client.
TEST_F(HostileClientsTest, TheAddressesOfOneIpv6Slash64CountAsOneClient) {
  if (!mayMakeNetworkNamespaces()) {
    GTEST_SKIP() << "needs CAP_SYS_ADMIN and CAP_NET_ADMIN (root outside a container) to make "
                    "the network namespace it runs in";
  }
  const std::string server = "2001:db8:1:2::1";
  const std::vector<std::string> sameHost = {"2001:db8:1:2::2", "2001:db8:1:2::3",
                                             "2001:db8:1:2::4"};
  const std::string otherHost = "2001:db8:1:3::1";
  std::vector<std::string> addresses = {server + "/64", otherHost + "/64"};
  for (const std::string& address : sameHost) addresses.push_back(address + "/64");
  const NetworkNamespace space(addresses);
  ASSERT_TRUE(space.entered()) << space.failure();

  constexpr int kPerClient = 2;
  const int adminPort = freePort();
  start({{"listen_address", {"127.0.0.1", server}},
         {"max_connections_per_client", kPerClient},
         {"admin_port", adminPort}});
  ASSERT_TRUE(noClientConnectionOpen(adminPort));
  std::vector<std::unique_ptr<BareConnection>> held;
  for (const std::string& source : sameHost) {
    held.push_back(std::make_unique<BareConnection>(port_, source, server));
  }
  keepThoseNotClosed(held, kPerClient);
  EXPECT_EQ(held.size(), static_cast<std::size_t>(kPerClient)) << "those over the limit closed";

  TlsClient other;
  other.setSourceAddress(otherHost);
  other.setServerAddress(server);
  EXPECT_EQ(TlsConnection(other, port_).post(kProbe), 200) << "the next /64 is another client";
  const std::string refusal = "max_connections_per_client (2) open from 2001:db8:1:2::/64";
  EXPECT_EQ(occurrences(fileText(log()), refusal), 1u) << fileText(log());
  // Its processes leave the namespace before it goes.
  held.clear();
  service_.reset();
}

TEST_F(HostileClientsTest, TheAdminPortTakesFewConnectionsAtOnce) {
  constexpr int kAdminConnections = 8;
  const int adminPort = freePort();
  start({{"admin_port", adminPort}});
  std::vector<std::unique_ptr<BareConnection>> open = connect(kAdminConnections + 1, adminPort);
  keepThoseNotClosed(open, kAdminConnections);
  EXPECT_EQ(open.size(), static_cast<std::size_t>(kAdminConnections));
  EXPECT_FALSE(open.front()->closedWithin(200ms)) << "those within the limit stay open";
  EXPECT_NE(fileText(log()).find("admin port: 8 connections open"), std::string::npos);
}

}  // namespace
