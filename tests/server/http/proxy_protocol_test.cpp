// A port behind a balancer that sends the PROXY protocol's header (version
// 2): the client the header names is the one the log shows and the
// per-client limit counts; only the listed balancers may send it, and only a
// valid header leads on to the TLS handshake. The real service process over
// real TLS, the server verified.

#include "service_process_test.h"
#include "tls_connection.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "protocol/protocol.h"

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace net = boost::asio;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;
using nlohmann::json;
using testing_support::fileText;
using testing_support::freePort;
using testing_support::occurrences;
using testing_support::ServiceProcess;
using testing_support::TlsClient;
using testing_support::TlsConnection;
using testing_support::waitForText;
using namespace std::chrono_literals;

const std::string kProbe = R"({"db_host":"localhost,1433","action":""})";

constexpr std::uint8_t kLocal = 0x20;
constexpr std::uint8_t kProxy = 0x21;
constexpr std::uint8_t kTcp4 = 0x11;
constexpr std::uint8_t kTcp6 = 0x21;

std::string bigEndian16(std::size_t value) {
  return {static_cast<char>(value >> 8 & 0xFF), static_cast<char>(value & 0xFF)};
}

// A version 2 header as HAProxy's send-proxy-v2 writes it: signature,
// version and command, family and transport, length, then `rest`.
std::string header(std::uint8_t versionAndCommand, std::uint8_t family, const std::string& rest,
                   std::size_t length) {
  const std::string signature("\r\n\r\n\0\r\nQUIT\n", 12);
  return signature + static_cast<char>(versionAndCommand) + static_cast<char>(family) +
         bigEndian16(length) + rest;
}

std::string header(std::uint8_t versionAndCommand, std::uint8_t family, const std::string& rest) {
  return header(versionAndCommand, family, rest, rest.size());
}

template <class Bytes>
std::string text(const Bytes& bytes) {
  return {bytes.begin(), bytes.end()};
}

// Source and destination addresses, then their ports.
std::string tcp4(const std::string& source) {
  return text(net::ip::make_address_v4(source).to_bytes()) +
         text(net::ip::make_address_v4("127.0.0.1").to_bytes()) + bigEndian16(50123) +
         bigEndian16(8443);
}

std::string tcp6(const std::string& source) {
  return text(net::ip::make_address_v6(source).to_bytes()) +
         text(net::ip::make_address_v6("::1").to_bytes()) + bigEndian16(50123) +
         bigEndian16(8443);
}

tcp::socket connectedSocket(net::io_context& io, int port, const std::string& source) {
  tcp::socket socket(io);
  socket.open(tcp::v4());
  if (!source.empty()) socket.bind({net::ip::make_address(source), 0});
  socket.connect({net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
  return socket;
}

// A TLS connection whose first bytes on the wire are `header`, as a
// balancer's are. The constructor throws when the handshake fails.
class ProxiedConnection {
public:
  ProxiedConnection(TlsClient& client, int port, const std::string& header)
      : stream_(connectedSocket(client.io(), port, client.sourceAddress()), client.tls()) {
    net::write(stream_.next_layer(), net::buffer(header));
    stream_.set_verify_callback(net::ssl::host_name_verification("localhost"));
    stream_.handshake(net::ssl::stream_base::client);
  }

  // The status, or 0 when the connection failed.
  int post(const std::string& body) {
    try {
      http::request<http::string_body> request(http::verb::post,
                                               lumedra::protocol::kPublicPath, 11);
      request.set(http::field::host, "localhost");
      request.set(http::field::content_type, lumedra::protocol::kContentType);
      request.body() = body;
      request.prepare_payload();
      http::write(stream_, request);
      http::response<http::string_body> response;
      http::read(stream_, buffer_, response);
      return static_cast<int>(response.result_int());
    } catch (const std::exception&) {
      return 0;
    }
  }

private:
  net::ssl::stream<tcp::socket> stream_;
  boost::beast::flat_buffer buffer_;
};

// A bare TCP connection that sends bytes and waits for the service to close.
class RawConnection {
public:
  RawConnection(int port, const std::string& source)
      : socket_(connectedSocket(io_, port, source)) {}

  void write(const std::string& bytes) { net::write(socket_, net::buffer(bytes)); }

  // True when the service closes it within the patience.
  bool closedWithin(std::chrono::milliseconds patience) {
    char byte = 0;
    boost::system::error_code error;
    socket_.async_read_some(net::buffer(&byte, 1),
                            [&error](boost::system::error_code read, std::size_t) { error = read; });
    io_.run_for(patience);
    const bool closed = error == net::error::eof || error == net::error::connection_reset;
    if (!io_.stopped()) {
      socket_.cancel();
      io_.run();
    }
    return closed;
  }

private:
  net::io_context io_;
  tcp::socket socket_;
};

// The connection, or nothing when the service closed it before the
// handshake's end.
std::unique_ptr<ProxiedConnection> tryConnect(TlsClient& client, int port,
                                              const std::string& header) {
  try {
    return std::make_unique<ProxiedConnection>(client, port, header);
  } catch (const std::exception&) {
    return nullptr;
  }
}

class ProxyProtocolTest : public ServiceProcessTest {
protected:
  // One port takes the header, the other does not; the balancers are
  // 127.0.0.1, 127.0.0.3 and 127.0.0.4-7.
  void start(const json& settings = json::object()) {
    plainPort_ = freePort();
    proxiedPort_ = freePort();
    json config = testing_support::serviceConfig(plainPort_);
    config["ports"] = {plainPort_, proxiedPort_};
    config["proxy_protocol"] = {{"ports", {proxiedPort_}},
                                {"from", {"127.0.0.1/32", "127.0.0.3", "127.0.0.4/30"}}};
    config.update(settings);
    startService(config, plainPort_);
  }

  int plainPort_ = 0;
  int proxiedPort_ = 0;
};

struct ClaimCase {
  const char* name;
  const char* balancer;  // the connection's own address
  std::string header;
  const char* logged;    // the client address the request line must name
};

TEST_F(ProxyProtocolTest, TheHeadersClientIsTheOneTheLogNames) {
  start();
  // NOOP padding, then the name the client asked for, as HAProxy may add.
  const std::string tlvs = std::string("\x04\x00\x02\0\0", 5) + "\x02" + bigEndian16(9) + "localhost";
  const std::vector<ClaimCase> cases = {
      {"private_ipv4", "127.0.0.1", header(kProxy, kTcp4, tcp4("192.168.1.5")), "192.168.1.5"},
      {"public_ipv4", "127.0.0.1", header(kProxy, kTcp4, tcp4("203.0.113.7")), "203.0.113.7"},
      {"public_ipv6", "127.0.0.1", header(kProxy, kTcp6, tcp6("2001:db8::7")), "2001:db8::7"},
      {"ipv4_mapped_ipv6", "127.0.0.1", header(kProxy, kTcp6, tcp6("::ffff:198.51.100.9")),
       "198.51.100.9"},
      {"tlvs_skipped", "127.0.0.1", header(kProxy, kTcp4, tcp4("198.51.100.23") + tlvs),
       "198.51.100.23"},
      // LOCAL: the balancer's own connection (a health check) keeps its
      // address, whatever the block after the header says.
      {"local", "127.0.0.3", header(kLocal, 0x00, ""), "127.0.0.3"},
      {"local_with_addresses", "127.0.0.5", header(kLocal, kTcp4, tcp4("192.0.2.44")),
       "127.0.0.5"},
  };
  for (const ClaimCase& claim : cases) {
    TlsClient client;
    client.setSourceAddress(claim.balancer);
    const auto connection = tryConnect(client, proxiedPort_, claim.header);
    ASSERT_TRUE(connection) << claim.name;
    EXPECT_EQ(connection->post(kProbe), 200) << claim.name;
    EXPECT_TRUE(waitForText(log(), std::string(" ") + claim.logged + " ", 5s))
        << claim.name << ": " << fileText(log());
  }
  EXPECT_EQ(fileText(log()).find("192.0.2.44"), std::string::npos)
      << "a LOCAL header's addresses are not the client's";
}

TEST_F(ProxyProtocolTest, OnlyTheListedBalancersMaySendTheHeader) {
  start();
  RawConnection outside(proxiedPort_, "127.0.0.2");
  outside.write(header(kProxy, kTcp4, tcp4("192.168.1.5")));
  EXPECT_TRUE(outside.closedWithin(2s)) << "closed at once, not at the handshake deadline";
  EXPECT_TRUE(waitForText(log(), "closed a connection from 127.0.0.2 to port " +
                                     std::to_string(proxiedPort_) + ": not in \"from\"",
                          5s))
      << fileText(log());

  TlsClient balancer;
  const auto listed = tryConnect(balancer, proxiedPort_, header(kProxy, kTcp4, tcp4("192.168.1.5")));
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->post(kProbe), 200);
}

struct InvalidCase {
  const char* name;
  std::string bytes;
};

TEST_F(ProxyProtocolTest, AConnectionWithoutAValidHeaderIsClosedAtOnce) {
  start();
  // Half a signature, then nothing: closed at the handshake deadline (10 s).
  RawConnection silent(proxiedPort_, "127.0.0.1");
  silent.write(header(kProxy, kTcp4, tcp4("192.168.1.5")).substr(0, 8));

  const std::string addresses = tcp4("192.168.1.5");
  const std::vector<InvalidCase> cases = {
      {"no_signature", "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n"},
      {"version_1_text", "PROXY TCP4 192.168.1.5 127.0.0.1 50123 8443\r\n"},
      {"version_3", header(0x31, kTcp4, addresses)},
      {"unknown_command", header(0x22, kTcp4, addresses)},
      {"proxy_with_unspecified_family", header(kProxy, 0x00, "")},
      {"proxy_over_unix_socket", header(kProxy, 0x31, std::string(216, '\0'))},
      {"proxy_over_udp", header(kProxy, 0x12, addresses)},
      {"unknown_family", header(kProxy, 0x41, addresses)},
      {"ipv4_shorter_than_its_addresses", header(kProxy, kTcp4, addresses.substr(0, 8))},
      {"ipv6_shorter_than_its_addresses", header(kProxy, kTcp6, addresses)},
      {"ipv4_length_claims_less", header(kProxy, kTcp4, addresses, 11)},
      {"length_past_any_balancers", header(kProxy, kTcp4, addresses, 0xFFFF)},
  };
  for (const InvalidCase& invalid : cases) {
    RawConnection connection(proxiedPort_, "127.0.0.1");
    connection.write(invalid.bytes);
    EXPECT_TRUE(connection.closedWithin(2s)) << invalid.name;
  }
  TlsClient direct;
  EXPECT_ANY_THROW(TlsConnection(direct, proxiedPort_)) << "a TLS client without the header";

  EXPECT_TRUE(silent.closedWithin(15s)) << "open past the handshake deadline";
  EXPECT_EQ(occurrences(fileText(log()), "PROXY protocol: closed a connection from 127.0.0.1"),
            1u)
      << "logged once a minute: " << fileText(log());
}

TEST_F(ProxyProtocolTest, APortNotListedTakesNoHeader) {
  start();
  TlsClient client;
  EXPECT_FALSE(tryConnect(client, plainPort_, header(kProxy, kTcp4, tcp4("192.168.1.5"))))
      << "the header is no TLS handshake";
  EXPECT_EQ(TlsConnection(client, plainPort_).post(kProbe), 200);
  EXPECT_EQ(fileText(log()).find("192.168.1.5"), std::string::npos) << fileText(log());
}

TEST_F(ProxyProtocolTest, EachClaimedClientHasItsOwnShareOfConnections) {
  constexpr int kPerClient = 2;
  start({{"max_connections_per_client", kPerClient}});
  TlsClient balancer;
  const std::string office = header(kProxy, kTcp4, tcp4("192.168.1.5"));
  const std::string home = header(kProxy, kTcp6, tcp6("2001:db8::7"));
  std::vector<std::unique_ptr<ProxiedConnection>> held;
  for (int i = 0; i < kPerClient; ++i) {
    held.push_back(tryConnect(balancer, proxiedPort_, office));
    ASSERT_TRUE(held.back()) << "within the office's share";
  }
  EXPECT_FALSE(tryConnect(balancer, proxiedPort_, office)) << "over the office's share";

  for (int i = 0; i < kPerClient; ++i) {
    held.push_back(tryConnect(balancer, proxiedPort_, home));
    ASSERT_TRUE(held.back()) << "another client behind the same balancer";
  }
  EXPECT_EQ(held.back()->post(kProbe), 200);
  // Four connections from 127.0.0.1, none of them counted as its own.
  EXPECT_EQ(TlsConnection(balancer, plainPort_).post(kProbe), 200);
  EXPECT_TRUE(waitForText(log(), "max_connections_per_client (2) open from 192.168.1.5", 5s))
      << fileText(log());
}

}  // namespace
