// What the HTTPS front accepts before any action runs: methods, paths,
// content types and encodings, the health check, TLS versions and suites,
// session resumption.

#include "https_client.h"
#include "live_service.h"
#include "scratch_folder.h"
#include "test_databases.h"
#include "tls_connection.h"

#include "protocol/protocol.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>
#include <utility>

namespace {

using namespace lumedra::service;
using nlohmann::json;
using testing_support::HttpsRequest;
using namespace std::chrono_literals;

// Drives a live service over real TLS connections and checks what it answers or refuses before an
// action matters. Plain request and answer cases go through testing_support::send; those that
// depend on how bytes are split, or on how a connection ends, write raw HTTP through
// TlsConnection. The TLS cases use Boost.Asio and OpenSSL directly, because they must fix the
// offered version and suites or hand over a session. The fixture starts a service for each test,
// and the probe is the request that should succeed.
const std::string kProbe = R"({"db_host":"localhost,1433","action":""})";
const std::string kPublic(lumedra::protocol::kPublicPath);
const std::string kLocal(lumedra::protocol::kLocalPath);

class FrontTest : public testing::Test {
protected:
  void SetUp() override {
    // The macro brings in `config`, which the next line dereferences, so it has to come first.
    LUMEDRA_EMPTY_DATABASE_OR_SKIP(config, Backend::Sqlite, folder_, "front_test");
    service_ = std::make_unique<LiveService>(*config);
  }

  // Declared before the service and therefore destroyed after it: the folder is still there while
  // the service shuts down.
  ScratchFolder folder_;
  std::unique_ptr<LiveService> service_;
};

// One request with the status and the Allow header it must get. The header is compared in every
// row, not just for 405.
struct WireCase {
  const char* name;
  HttpsRequest request;
  int status;
  const char* allow;
};

TEST_F(FrontTest, AnswersByMethodPathAndContent) {
  const std::vector<WireCase> cases = {
      {"json_with_charset", {"POST", kPublic, kProbe, {}}, 200, ""},
      {"json_alone", {"POST", kLocal, kProbe, {{"Content-Type", "application/json"}}}, 200, ""},
      {"json_in_capitals",
       {"POST", kPublic, kProbe, {{"Content-Type", "Application/JSON ; charset=UTF-8"}}}, 200, ""},
      {"identity_encoding", {"POST", kPublic, kProbe, {{"Content-Encoding", "identity"}}}, 200, ""},
      {"text_plain", {"POST", kPublic, kProbe, {{"Content-Type", "text/plain"}}}, 415, ""},
      {"form",
       {"POST", kPublic, kProbe, {{"Content-Type", "application/x-www-form-urlencoded"}}}, 415, ""},
      {"json_lookalike", {"POST", kPublic, kProbe, {{"Content-Type", "application/jsonp"}}}, 415,
       ""},
      {"empty_content_type", {"POST", kPublic, kProbe, {{"Content-Type", ""}}}, 415, ""},
      {"gzip", {"POST", kPublic, kProbe, {{"Content-Encoding", "gzip"}}}, 415, ""},
      {"get_on_public_path", {"GET", kPublic, "", {}}, 405, "POST"},
      {"put_on_local_path", {"PUT", kLocal, kProbe, {}}, 405, "POST"},
      {"other_path", {"POST", "/otra.php", kProbe, {}}, 404, ""},
      {"path_with_query", {"POST", kPublic + "?x=1", kProbe, {}}, 404, ""},
      {"health", {"GET", "/healthz", "", {}}, 200, ""},
      {"post_on_health", {"POST", "/healthz", kProbe, {}}, 405, "GET"},
      {"unknown_expectation", {"POST", kPublic, kProbe, {{"Expect", "100-continue, x"}}}, 417,
       ""},
  };
  for (const WireCase& wire : cases) {
    const auto reply = testing_support::send(service_->port(), wire.request);
    EXPECT_EQ(reply.status, wire.status) << wire.name << ": " << reply.body;
    EXPECT_EQ(reply.allow, wire.allow) << wire.name;
    EXPECT_EQ(reply.contentType, lumedra::protocol::kContentType) << wire.name;
    if (wire.status != 200) {
      // With exceptions turned off, parse returns a discarded value for a body that is not JSON,
      // and contains() is false for it. Such a body fails this expectation and is printed, instead
      // of ending the test with an exception.
      EXPECT_TRUE(json::parse(reply.body, nullptr, false).contains("error"))
          << wire.name << ": " << reply.body;
    }
  }
}

struct ContinueCase {
  const char* name;
  const char* head;  // the lines between the request line and the blank line
  int firstAnswer;   // 100 when the body is awaited
};

// A client that sends "Expect: 100-continue" waits for "100 Continue" before
// the body, or gets the refusal without sending it.
TEST_F(FrontTest, ContinueIsSentOnlyForARequestItWillTake) {
  const std::string length = "Content-Length: " + std::to_string(kProbe.size()) + "\r\n";
  const std::vector<ContinueCase> cases = {
      {"json", "Content-Type: application/json\r\nExpect: 100-continue\r\n", 100},
      {"in_capitals", "Content-Type: application/json\r\nExpect: 100-Continue\r\n", 100},
      {"text_plain", "Content-Type: text/plain\r\nExpect: 100-continue\r\n", 415},
      {"body_too_large",
       "Content-Type: application/json\r\nExpect: 100-continue\r\nContent-Length: 100000\r\n",
       413},
  };
  testing_support::TlsClient client;
  for (const ContinueCase& expect : cases) {
    testing_support::TlsConnection connection(client, service_->port());
    // The "body_too_large" row declares its own length of 100000. Adding the probe's length as
    // well would send two conflicting Content-Length headers and test something else.
    const bool ownLength = std::string_view(expect.head).find("Content-Length") != std::string::npos;
    connection.write("POST " + kPublic + " HTTP/1.1\r\nHost: localhost\r\n" + expect.head +
                     (ownLength ? "" : length) + "\r\n");
    EXPECT_EQ(connection.readAnswer(), expect.firstAnswer) << expect.name;
    // A refusal is the final answer, so the body is never sent: the 413 has to come from the
    // declared length alone.
    if (expect.firstAnswer != 100) continue;
    connection.write(kProbe);
    EXPECT_EQ(connection.readAnswer(), 200) << expect.name;
  }
}

// Between requests a connection holds no buffer: a request that comes after
// a pause in many small records is still read whole, and one sent right
// behind the other (both read at once) is answered without waiting for more.
TEST_F(FrontTest, KeepAliveRequestsInSmallRecordsOrBackToBackAreReadWhole) {
  const std::string request = "POST " + kPublic +
                              " HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
                              "Content-Length: " + std::to_string(kProbe.size()) + "\r\n\r\n" + kProbe;
  testing_support::TlsClient client;
  testing_support::TlsConnection connection(client, service_->port());
  // All rounds use the same connection. The pause at the start of a round leaves it idle, before
  // the first request as well as between requests.
  for (int round = 0; round < 3; ++round) {
    std::this_thread::sleep_for(100ms);
    // Each write carries at most 7 bytes; substr shortens the last piece. Request line, headers
    // and body are thus all cut at arbitrary places.
    for (std::size_t at = 0; at < request.size(); at += 7) {
      connection.write(request.substr(at, 7));
      // Pauses after every tenth piece (at 0, 70, 140 and so on), so the request is spread over
      // time and cannot all be there at the first read.
      if (at % 70 == 0) std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(connection.readAnswer(), 200) << "round " << round;
  }
  // The second answer comes only if bytes read beyond the end of the first request are kept for
  // the next one.
  connection.write(request + request);
  EXPECT_EQ(connection.readAnswer(), 200);
  EXPECT_EQ(connection.readAnswer(), 200);
}

TEST_F(FrontTest, HealthSaysOk) {
  const auto reply = testing_support::send(service_->port(), {"GET", "/healthz", "", {}});
  EXPECT_EQ(reply.status, 200);
  // Compares parsed values, so spacing does not matter, but an additional member would fail.
  EXPECT_EQ(json::parse(reply.body), json::parse(R"({"status":"ok"})"));
}

namespace ssl = boost::asio::ssl;

struct TlsCase {
  const char* name;
  int version;  // the only version the client offers
  const char* suites;  // TLS 1.2 suites the client offers; nullptr: its defaults
  bool accepted;
};

using ClientStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;

// A client that verifies the service and offers one TLS version only.
void offerOnly(ssl::context& tls, int version) {
  SSL_CTX* native = tls.native_handle();
  // The same version as minimum and maximum leaves the client nothing to fall back to: a handshake
  // that succeeds used exactly this version.
  SSL_CTX_set_min_proto_version(native, version);
  SSL_CTX_set_max_proto_version(native, version);
  tls.load_verify_file(LUMEDRA_TEST_CERTS_DIR "/test-ca.pem");
  tls.set_verify_mode(ssl::verify_peer);
}

boost::system::error_code handshake(ClientStream& stream, int port) {
  stream.set_verify_callback(ssl::host_name_verification("localhost"));
  boost::beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(30));
  // Throws if the connection fails, while a failed handshake is returned. A service that cannot be
  // reached is therefore not mistaken for one that refuses the TLS offer.
  boost::beast::get_lowest_layer(stream).connect(boost::asio::ip::tcp::endpoint(
      boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
  boost::system::error_code error;
  stream.handshake(ssl::stream_base::client, error);
  return error;
}

// A client that offers exactly what the case says, old versions included.
bool handshakes(int port, const TlsCase& offer) {
  boost::asio::io_context io;
  ssl::context tls(ssl::context::tls_client);
  // At OpenSSL's usual security levels the client itself may refuse old versions and weak suites.
  // The handshake would then fail without the service having decided anything, and the refused
  // rows would prove nothing.
  SSL_CTX_set_security_level(tls.native_handle(), 0);
  offerOnly(tls, offer.version);
  // This call sets the suites up to TLS 1.2; those of TLS 1.3 are configured separately, hence
  // nullptr in that row.
  if (offer.suites != nullptr) SSL_CTX_set_cipher_list(tls.native_handle(), offer.suites);
  ClientStream stream(io, tls);
  return !handshake(stream, port);
}

TEST_F(FrontTest, SpeaksTls12WithAeadSuitesAndTls13Only) {
  // The TLS 1.2 rows differ in their suites alone, so "tls1.2_cbc" failing beside "tls1.2_gcm"
  // shows that the suite decides. The accepted rows also show that certificate and host name
  // verify, which would otherwise look like a refusal.
  const std::vector<TlsCase> cases = {
      {"tls1.0", TLS1_VERSION, "ALL:@SECLEVEL=0", false},
      {"tls1.1", TLS1_1_VERSION, "ALL:@SECLEVEL=0", false},
      {"tls1.2_cbc", TLS1_2_VERSION, "ECDHE-ECDSA-AES128-SHA256:ECDHE-ECDSA-AES256-SHA", false},
      {"tls1.2_gcm", TLS1_2_VERSION, "ECDHE-ECDSA-AES128-GCM-SHA256", true},
      {"tls1.2_chacha", TLS1_2_VERSION, "ECDHE-ECDSA-CHACHA20-POLY1305", true},
      {"tls1.3", TLS1_3_VERSION, nullptr, true},
  };
  for (const TlsCase& offer : cases) {
    EXPECT_EQ(handshakes(service_->port(), offer), offer.accepted) << offer.name;
  }
}

TEST_F(FrontTest, AConnectionClosedAfterAWholeRequestEndsWithCloseNotify) {
  testing_support::TlsClient client;
  testing_support::TlsConnection connection(client, service_->port());
  connection.write("POST " + kPublic + " HTTP/1.1\r\nHost: localhost\r\n"
                   "Content-Type: application/json\r\nConnection: close\r\n"
                   "Content-Length: " + std::to_string(kProbe.size()) + "\r\n\r\n" + kProbe);
  EXPECT_EQ(connection.readAnswer(), 200);
  // Waits for the end of the connection first: how it was closed can be told only once it is.
  EXPECT_TRUE(connection.closedWithin(std::chrono::seconds(10)));
  EXPECT_TRUE(connection.closedCleanly());
}

// One probe over a new connection that offers `session` to resume. Whether
// the server resumed it, and the session to offer next time: with TLS 1.3
// the ticket arrives after the handshake, hence the request.
std::pair<bool, SSL_SESSION*> probeResuming(int port, ssl::context& tls, SSL_SESSION* session) {
  boost::asio::io_context io;
  ClientStream stream(io, tls);
  // Must come before the handshake, which is where the session is offered. OpenSSL takes its own
  // reference, so the caller still has to free `session`.
  if (session != nullptr) SSL_set_session(stream.native_handle(), session);
  if (const auto error = handshake(stream, port)) throw boost::system::system_error(error);
  namespace http = boost::beast::http;
  http::request<http::string_body> request(http::verb::post, kPublic, 11);
  request.set(http::field::host, "localhost");
  request.set(http::field::content_type, lumedra::protocol::kContentType);
  request.body() = kProbe;
  // Derives Content-Length from the body, so it has to follow the assignment of the body.
  request.prepare_payload();
  http::write(stream, request);
  boost::beast::flat_buffer buffer;
  http::response<http::string_body> answer;
  http::read(stream, buffer, answer);
  EXPECT_EQ(answer.result_int(), 200u);
  // Closed without its close_notify, a session could not be resumed.
  SSL_shutdown(stream.native_handle());
  // SSL_get1_session adds a reference that the caller must release. It is taken after the answer
  // was read, when a TLS 1.3 ticket can have been processed.
  return {SSL_session_reused(stream.native_handle()) == 1,
          SSL_get1_session(stream.native_handle())};
}

TEST_F(FrontTest, ClientsResumeTheirSessionsWithoutAFullHandshake) {
  for (const int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
    // One context serves both connections of a version, so the session is offered again under the
    // same settings. The next version starts with a new context and no session.
    ssl::context tls(ssl::context::tls_client);
    offerOnly(tls, version);
    const auto [firstResumed, session] = probeResuming(service_->port(), tls, nullptr);
    const auto [resumed, next] = probeResuming(service_->port(), tls, session);
    // The first connection had no session to offer. Its result is the counterpart that gives the
    // second one its meaning.
    EXPECT_FALSE(firstResumed) << version;
    EXPECT_TRUE(resumed) << version;
    SSL_SESSION_free(session);
    SSL_SESSION_free(next);
  }
}

}  // namespace
