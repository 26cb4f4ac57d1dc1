// Client certificates against the real service process over real TLS: with
// no network allowed to save, a manager's certificate of the clients' CA is
// what lets a save through; none, a revoked one or a stranger's is refused,
// also when the session resumes, while reads stay open to all. A CRL read
// again on SIGHUP refuses the manager it revokes from the next save, on
// connections already open too, whatever becomes of the server's own pair.

#include "http/tls_context.h"
#include "scratch_folder.h"
#include "service_process.h"
#include "tls_connection.h"

#include "protocol/protocol.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <openssl/ssl.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
namespace ssl = net::ssl;
using lumedra::service::ClientCertificatesConfig;
using lumedra::service::ConfigError;
using lumedra::service::TlsContext;
using lumedra::service::TlsFiles;
using nlohmann::json;
using testing_support::fileText;
using testing_support::freePort;
using testing_support::occurrences;
using testing_support::ServiceProcess;
using testing_support::TlsClient;
using testing_support::TlsConnection;
using testing_support::waitForText;
using namespace std::chrono_literals;

const std::string kCerts = LUMEDRA_TEST_CERTS_DIR;
const std::string kSave =
    R"({"db_host":"localhost,1433","action":"guardaMetas","sucursal":12,"base":100,"optima":200,"ideal":300})";
const std::string kGoals = R"({"db_host":"localhost,1433","action":"consultaMetas","sucursal":12})";
const std::string kProbe = R"({"db_host":"localhost,1433","action":""})";
const std::string kManagerSubject = "CN=Ana Núñez,O=Sucursal Centro";
const std::string kNotTrusted = "the client certificate is not trusted";
const std::string kNotFromHere = "goals may not be saved from this address";

using Session = std::unique_ptr<SSL_SESSION, decltype(&SSL_SESSION_free)>;

// A client that verifies the service against the test CA, offers `version`
// only and shows the certificate `name` of the test folder (none if empty).
std::unique_ptr<ssl::context> clientTls(const std::string& name, int version) {
  auto tls = std::make_unique<ssl::context>(ssl::context::tls_client);
  tls->load_verify_file(kCerts + "/test-ca.pem");
  tls->set_verify_mode(ssl::verify_peer);
  SSL_CTX_set_min_proto_version(tls->native_handle(), version);
  SSL_CTX_set_max_proto_version(tls->native_handle(), version);
  if (!name.empty()) {
    tls->use_certificate_file(kCerts + "/" + name + ".pem", ssl::context::pem);
    tls->use_private_key_file(kCerts + "/" + name + ".key", ssl::context::pem);
  }
  return tls;
}

struct Reply {
  int status = 0;  // 0: the connection failed
  std::string body;
  bool resumed = false;
};

// One request on a connection of its own that offers `session` to resume;
// `session` then holds the one to offer next (with TLS 1.3 it comes after
// the handshake, hence after the answer).
Reply postOnce(int port, ssl::context& tls, const std::string& body, Session& session) {
  net::io_context io;
  beast::ssl_stream<beast::tcp_stream> stream(io, tls);
  Reply reply;
  try {
    beast::get_lowest_layer(stream).connect(
        {net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    stream.set_verify_callback(ssl::host_name_verification("localhost"));
    if (session != nullptr) SSL_set_session(stream.native_handle(), session.get());
    stream.handshake(ssl::stream_base::client);
    http::request<http::string_body> request(http::verb::post, lumedra::protocol::kPublicPath,
                                             11);
    request.set(http::field::host, "localhost");
    request.set(http::field::content_type, lumedra::protocol::kContentType);
    request.body() = body;
    request.prepare_payload();
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> answer;
    http::read(stream, buffer, answer);
    reply = {static_cast<int>(answer.result_int()), answer.body(),
             SSL_session_reused(stream.native_handle()) == 1};
    // Closed without its close_notify, the session could not be resumed.
    SSL_shutdown(stream.native_handle());
    session.reset(SSL_get1_session(stream.native_handle()));
  } catch (const std::exception& error) {
    reply.body = error.what();
  }
  return reply;
}

Reply postOnce(int port, ssl::context& tls, const std::string& body) {
  Session none(nullptr, SSL_SESSION_free);
  return postOnce(port, tls, body, none);
}

// The authorities the service names when it asks a client for a
// certificate, as RFC 2253 text; empty when the handshake failed.
std::vector<std::string> namedAuthorities(int port, ssl::context& tls) {
  net::io_context io;
  beast::ssl_stream<beast::tcp_stream> stream(io, tls);
  beast::get_lowest_layer(stream).connect(
      {net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
  beast::error_code failed;
  stream.handshake(ssl::stream_base::client, failed);
  std::vector<std::string> names;
  const STACK_OF(X509_NAME)* named = SSL_get_client_CA_list(stream.native_handle());
  for (int i = 0; !failed && named != nullptr && i < sk_X509_NAME_num(named); ++i) {
    std::unique_ptr<BIO, decltype(&BIO_free)> text(BIO_new(BIO_s_mem()), BIO_free);
    X509_NAME_print_ex(text.get(), sk_X509_NAME_value(named, i), 0, XN_FLAG_RFC2253);
    char* bytes = nullptr;
    const long length = BIO_get_mem_data(text.get(), &bytes);
    names.emplace_back(bytes, static_cast<std::size_t>(length));
  }
  return names;
}

// A client of keep-alive connections on TLS `version` only that shows the
// manager's certificate and resumes its session on later connections.
std::unique_ptr<TlsClient> managerClient(int version,
                                         TlsClient::Peer peer = TlsClient::Peer::Verified) {
  auto client = std::make_unique<TlsClient>(peer);
  SSL_CTX_set_min_proto_version(client->tls().native_handle(), version);
  SSL_CTX_set_max_proto_version(client->tls().native_handle(), version);
  client->tls().use_certificate_file(kCerts + "/client-manager.pem", ssl::context::pem);
  client->tls().use_private_key_file(kCerts + "/client-manager.key", ssl::context::pem);
  return client;
}

class ClientCertificatesTest : public testing::Test {
protected:
  // The server's pair, the CA and the CRL beside the configuration, named
  // relative to it; a log of its own for each start.
  void start() {
    copyIn("server-valid.pem", "server.pem");
    copyIn("server-valid.key", "server.key");
    copyIn("clients-ca.pem", "clients-ca.pem");
    copyIn("clients.crl", "clients.crl");
    std::filesystem::remove(log());
    port_ = freePort();
    const json config = {
        {"ports", {port_}},
        {"certificate", "server.pem"},
        {"private_key", "server.key"},
        {"threads", 2},
        {"saves_from", json::array()},
        {"client_certificates", {{"ca", "clients-ca.pem"}, {"crl", "clients.crl"}}},
        {"databases", {{"localhost,1433", {{"sqlite", "service.db"}}}}}};
    std::ofstream(config_) << config.dump();
    service_ = std::make_unique<ServiceProcess>(config_, log());
    ASSERT_TRUE(service_->waitUntilServing(port_)) << fileText(log());
  }

  void copyIn(const std::string& name, const std::string& as) const {
    std::filesystem::copy_file(kCerts + "/" + name, folder_.path() / as,
                               std::filesystem::copy_options::overwrite_existing);
  }

  std::filesystem::path log() const { return folder_.path() / "service.log"; }

  // Sends SIGHUP and waits until the log says how the clients' CA and CRL fared.
  void reloadAndWait() const {
    service_->signal(SIGHUP);
    ASSERT_TRUE(waitForText(log(), "client CA and CRL re", 60s)) << fileText(log());
  }

  // The record of goal changes, as CSV.
  std::string goalChanges() const {
    const auto out = folder_.path() / "goal-changes.csv";
    ServiceProcess reader(std::vector<std::string>{"goal-changes", "--config", config_.string()},
                          out);
    EXPECT_EQ(reader.waitForExit(60s), 0) << fileText(out);
    return fileText(out);
  }

  ScratchFolder folder_;
  std::filesystem::path config_ = folder_.path() / "config.json";
  int port_ = 0;
  std::unique_ptr<ServiceProcess> service_;
};

struct ShownCase {
  const char* certificate;  // in tests/certs; "" for none
  int saveStatus;
  const char* refusal;  // what the 403 says
};

const std::vector<ShownCase> kShown = {
    {"client-manager", 200, ""},
    {"", 403, kNotFromHere.c_str()},
    {"client-revoked", 403, kNotTrusted.c_str()},
    {"client-stranger", 403, kNotTrusted.c_str()},
};

// Each case under TLS 1.2 and 1.3, with a client showing its certificate.
template <class Check>
void forEveryShownCertificate(Check check) {
  for (const int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
    for (const ShownCase& shown : kShown) {
      SCOPED_TRACE(testing::Message() << "\"" << shown.certificate << "\", TLS version "
                                      << std::hex << version);
      check(shown, *clientTls(shown.certificate, version));
    }
  }
}

TEST_F(ClientCertificatesTest, OnlyTheManagersCertificateSavesAndEveryoneReads) {
  start();
  forEveryShownCertificate([&](const ShownCase& shown, ssl::context& tls) {
    const Reply save = postOnce(port_, tls, kSave);
    EXPECT_EQ(save.status, shown.saveStatus) << save.body;
    if (shown.saveStatus == 403) {
      EXPECT_NE(save.body.find(shown.refusal), std::string::npos) << save.body;
    }
    EXPECT_EQ(postOnce(port_, tls, kGoals).status, 200);
    EXPECT_EQ(postOnce(port_, tls, kProbe).status, 200);
  });
  // Two saves went through, one per TLS version, each under the manager's name.
  const std::string record = goalChanges();
  EXPECT_EQ(occurrences(record, kManagerSubject), 2u) << record;
}

// A client that chooses among its certificates by issuer (Windows' Schannel
// does so for the dashboard's personal store) learns from the service which
// one it trusts: the clients' CA, and no other.
TEST_F(ClientCertificatesTest, TheServiceNamesTheClientsCaWhenItAsks) {
  start();
  for (const int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
    SCOPED_TRACE(testing::Message() << "TLS version " << std::hex << version);
    EXPECT_EQ(namedAuthorities(port_, *clientTls("", version)),
              std::vector<std::string>{"CN=Lumedra Test Clients CA,O=Lumedra Tests"});
  }
}

// A session carries the verdict of its full handshake: resuming it neither
// skips the check nor turns a refusal into a pass.
TEST_F(ClientCertificatesTest, AResumedSessionKeepsItsCertificatesVerdict) {
  start();
  forEveryShownCertificate([&](const ShownCase& shown, ssl::context& tls) {
    Session session(nullptr, SSL_SESSION_free);
    const Reply first = postOnce(port_, tls, kProbe, session);
    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_FALSE(first.resumed);
    for (int again = 0; again < 2; ++again) {
      const Reply save = postOnce(port_, tls, kSave, session);
      EXPECT_TRUE(save.resumed) << "connection " << again;
      EXPECT_EQ(save.status, shown.saveStatus) << save.body;
      EXPECT_EQ(postOnce(port_, tls, kGoals, session).status, 200);
    }
  });
}

// The CA and CRL are read again on SIGHUP; a reload that fails keeps them.
TEST_F(ClientCertificatesTest, ACrlReadAgainOnSighupRefusesTheManagerItRevokes) {
  start();
  const auto tls = clientTls("client-manager", TLS1_3_VERSION);
  Session session(nullptr, SSL_SESSION_free);
  ASSERT_EQ(postOnce(port_, *tls, kSave, session).status, 200);

  copyIn("clients-manager-revoked.crl", "clients.crl");
  reloadAndWait();
  const Reply resuming = postOnce(port_, *tls, kSave, session);
  EXPECT_FALSE(resuming.resumed) << "a session from before the new CRL resumed";
  EXPECT_EQ(resuming.status, 403) << resuming.body;
  EXPECT_NE(resuming.body.find(kNotTrusted), std::string::npos) << resuming.body;
  EXPECT_EQ(postOnce(port_, *tls, kGoals).status, 200);

  std::ofstream(folder_.path() / "clients.crl") << "not a CRL";
  service_->signal(SIGHUP);
  ASSERT_TRUE(waitForText(log(), "client CA and CRL reload failed, the old ones stay", 60s))
      << fileText(log());
  EXPECT_NE(fileText(log()).find("\"client_certificates\""), std::string::npos)
      << fileText(log());
  EXPECT_EQ(postOnce(port_, *tls, kSave).status, 403) << "the revoking CRL stays in force";
  EXPECT_EQ(postOnce(port_, *clientTls("", TLS1_2_VERSION), kProbe).status, 200);
}

struct OpenConnectionCase {
  const char* name;
  int version;
  bool resumed;  // the connection's handshake resumed an earlier session
};

// The handshake's verdict is not the last word: a save arriving after the
// CRL revoked the certificate is refused on the connection it came by.
TEST_F(ClientCertificatesTest, ASaveOnAnOpenConnectionIsJudgedByTheCrlInForceWhenItArrives) {
  const std::vector<OpenConnectionCase> cases = {
      {"tls12_full", TLS1_2_VERSION, false},
      {"tls12_resumed", TLS1_2_VERSION, true},
      {"tls13_full", TLS1_3_VERSION, false},
      {"tls13_resumed", TLS1_3_VERSION, true},
  };
  start();
  std::vector<std::unique_ptr<TlsClient>> clients;
  std::vector<std::unique_ptr<TlsConnection>> open;
  // Open still: a session whose connection ended without close_notify would
  // not resume.
  std::vector<std::unique_ptr<TlsConnection>> earlier;
  for (const OpenConnectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto& client = clients.emplace_back(managerClient(c.version));
    if (c.resumed) {
      earlier.push_back(std::make_unique<TlsConnection>(*client, port_));
      ASSERT_EQ(earlier.back()->post(kProbe), 200);
    }
    auto& connection = open.emplace_back(std::make_unique<TlsConnection>(*client, port_));
    EXPECT_EQ(connection->resumed(), c.resumed);
    EXPECT_EQ(connection->post(kSave), 200) << connection->lastAnswerBody();
  }

  copyIn("clients-manager-revoked.crl", "clients.crl");
  reloadAndWait();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(open[i]->post(kSave), 403) << open[i]->lastAnswerBody();
    EXPECT_NE(open[i]->lastAnswerBody().find(kNotTrusted), std::string::npos);
    EXPECT_EQ(open[i]->post(kGoals), 200) << "reads stay open";
  }
  const std::string record = goalChanges();
  EXPECT_EQ(occurrences(record, kManagerSubject), cases.size()) << "saved before only: " << record;
}

struct ReloadPartCase {
  const char* name;
  const char* certificate;  // in tests/certs, installed as the service's
  const char* key;
  const char* crl;  // in tests/certs; null for a file that is no CRL
  const char* servedName;  // the server certificate's CN afterwards
  int save;  // a save with the manager's certificate afterwards
  // The CA file, which names one more CA now, came into force: the
  // handshake's request names both.
  bool caRenewed;
  std::vector<const char*> logged;
};

// The server's pair and the clients' CA and CRL are read apart: a part that
// fails keeps its old version without holding the other back.
TEST_F(ClientCertificatesTest, TheServersPairAndTheClientsCrlAreReadAgainApart) {
  const std::vector<ReloadPartCase> cases = {
      {"pair_fails_crl_revokes", "server-wrong-host.pem", "server-valid.key",
       "clients-manager-revoked.crl", "server-valid", 403, true,
       {"certificate reload failed, the old one stays", "does not match the certificate",
        "client CA and CRL read again"}},
      {"pair_renewed_crl_fails", "server-wrong-host.pem", "server-wrong-host.key", nullptr,
       "server-wrong-host", 200, false,
       {"certificate and key read again", "client CA and CRL reload failed, the old ones stay",
        "\"client_certificates\""}},
  };
  for (const ReloadPartCase& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    // The host name is the new pair's to get wrong, not the client's to check.
    const auto client = managerClient(TLS1_3_VERSION, TlsClient::Peer::Unchecked);
    TlsConnection open(*client, port_);
    ASSERT_EQ(open.post(kSave), 200) << open.lastAnswerBody();

    copyIn(c.certificate, "server.pem");
    copyIn(c.key, "server.key");
    std::ofstream(folder_.path() / "clients-ca.pem")
        << fileText(kCerts + "/clients-ca.pem") << fileText(kCerts + "/test-ca.pem");
    if (c.crl != nullptr) {
      copyIn(c.crl, "clients.crl");
    } else {
      std::ofstream(folder_.path() / "clients.crl") << "not a CRL";
    }
    reloadAndWait();
    for (const char* line : c.logged) {
      EXPECT_NE(fileText(log()).find(line), std::string::npos) << line << "\n" << fileText(log());
    }
    EXPECT_EQ(open.post(kSave), c.save) << open.lastAnswerBody();
    TlsConnection fresh(*client, port_);
    EXPECT_EQ(fresh.peerCommonName(), c.servedName);
    EXPECT_EQ(fresh.post(kSave), c.save) << fresh.lastAnswerBody();
    const std::size_t named = namedAuthorities(port_, *clientTls("", TLS1_3_VERSION)).size();
    EXPECT_EQ(named, c.caRenewed ? 2u : 1u);
  }
}

// ---- loading -----------------------------------------------------------------

struct LoadCase {
  const char* name;
  ClientCertificatesConfig clients;
  const char* named;  // in the error; null when it loads
};

TEST(ClientCertificatesLoading, ACaOrCrlThatDoesNotLoadIsRefusedNamingTheMember) {
  const auto at = [](const char* name) { return std::filesystem::path(kCerts) / name; };
  const std::vector<LoadCase> cases = {
      {"ca_alone", {at("clients-ca.pem"), {}}, nullptr},
      {"ca_and_crl", {at("clients-ca.pem"), at("clients.crl")}, nullptr},
      {"missing_ca", {at("none.pem"), {}}, "none.pem"},
      {"ca_without_certificate", {at("clients.crl"), {}}, "no certificate"},
      {"missing_crl", {at("clients-ca.pem"), at("none.crl")}, "none.crl"},
      {"crl_without_crl", {at("clients-ca.pem"), at("clients-ca.pem")}, "no CRL"},
      {"crl_of_another_ca", {at("clients-ca.pem"), at("stranger.crl")}, "not signed by the CA"},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TlsFiles files{kCerts + "/server-valid.pem", kCerts + "/server-valid.key", c.clients};
    try {
      const TlsContext tls(files, 2);
      EXPECT_EQ(c.named, nullptr) << "loaded";
    } catch (const ConfigError& error) {
      ASSERT_NE(c.named, nullptr) << error.what();
      const std::string what = error.what();
      EXPECT_EQ(what.find("\"client_certificates\""), 0u) << what;
      EXPECT_NE(what.find(c.named), std::string::npos) << what;
    }
  }
}

}  // namespace
