// The per-thread TLS contexts: each I/O thread has its own, a session begun
// on one thread resumes on any other, in TLS 1.2 and 1.3, while its ticket's
// key is current or previous, and a reload starts sessions anew. Key
// exchange only on the groups chosen.

#include "http/tls_context.h"

#include <boost/asio/ssl/context.hpp>
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/obj_mac.h>
#include <openssl/ssl.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

using namespace std::chrono_literals;
using lumedra::service::TlsContext;
using lumedra::service::TlsFiles;
namespace ssl = boost::asio::ssl;

const TlsFiles kFiles{LUMEDRA_TEST_CERTS_DIR "/server-valid.pem",
                      LUMEDRA_TEST_CERTS_DIR "/server-valid.key"};

// A client that checks the server's certificate against the test CA, in
// `version` only.
std::unique_ptr<ssl::context> verifyingClient(int version) {
  auto client = std::make_unique<ssl::context>(ssl::context::tls_client);
  client->load_verify_file(LUMEDRA_TEST_CERTS_DIR "/test-ca.pem");
  client->set_verify_mode(ssl::verify_peer);
  SSL_CTX_set_min_proto_version(client->native_handle(), version);
  SSL_CTX_set_max_proto_version(client->native_handle(), version);
  return client;
}

using Ssl = std::unique_ptr<SSL, decltype(&SSL_free)>;
using Session = std::unique_ptr<SSL_SESSION, decltype(&SSL_SESSION_free)>;

// The ticket a session would offer, as bytes.
std::string ticketOf(const SSL_SESSION* session) {
  const unsigned char* ticket = nullptr;
  std::size_t length = 0;
  SSL_SESSION_get0_ticket(session, &ticket, &length);
  return {reinterpret_cast<const char*>(ticket), length};
}

// A client and a server connected through memory, handshaking until both
// are done; the client then reads one byte, which brings in TLS 1.3's
// session tickets sent after the handshake.
class InMemoryConnection {
public:
  InMemoryConnection(SSL_CTX* client, SSL_CTX* server, SSL_SESSION* resume)
      : client_(SSL_new(client), SSL_free), server_(SSL_new(server), SSL_free) {
    BIO* clientEnd = nullptr;
    BIO* serverEnd = nullptr;
    BIO_new_bio_pair(&clientEnd, 0, &serverEnd, 0);
    SSL_set_bio(client_.get(), clientEnd, clientEnd);
    SSL_set_bio(server_.get(), serverEnd, serverEnd);
    SSL_set1_host(client_.get(), "localhost");
    SSL_set_connect_state(client_.get());
    SSL_set_accept_state(server_.get());
    if (resume != nullptr) SSL_set_session(client_.get(), resume);
  }

  // Ended without close_notify, the client's session would count as broken
  // and not be resumed. A failed handshake leaves its reasons in the
  // thread's error queue, where the next connection must not find them.
  ~InMemoryConnection() {
    if (SSL_is_init_finished(client_.get()) == 1) SSL_shutdown(client_.get());
    ERR_clear_error();
  }

  InMemoryConnection(const InMemoryConnection&) = delete;
  InMemoryConnection& operator=(const InMemoryConnection&) = delete;

  bool handshake() {
    bool clientDone = false;
    bool serverDone = false;
    for (int turn = 0; turn < 20 && !(clientDone && serverDone); ++turn) {
      clientDone = clientDone || SSL_do_handshake(client_.get()) == 1;
      serverDone = serverDone || SSL_do_handshake(server_.get()) == 1;
    }
    if (!clientDone || !serverDone) return false;
    char byte = 'x';
    if (SSL_write(server_.get(), &byte, 1) != 1) return false;
    return SSL_read(client_.get(), &byte, 1) == 1;
  }

  bool resumed() const { return SSL_session_reused(client_.get()) == 1; }
  int group() const { return SSL_get_negotiated_group(server_.get()); }
  Session session() const { return {SSL_get1_session(client_.get()), SSL_SESSION_free}; }

private:
  Ssl client_;
  Ssl server_;
};

TEST(TlsContext, EachThreadHasItsOwnContextAndSessionsResumeOnAnyOfThem) {
  const TlsContext tls(kFiles, 3);
  EXPECT_NE(tls.current(0), tls.current(1));
  EXPECT_NE(tls.current(1), tls.current(2));

  for (const int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
    SCOPED_TRACE(version);
    const auto client = verifyingClient(version);
    InMemoryConnection first(client->native_handle(), tls.current(0)->native_handle(), nullptr);
    ASSERT_TRUE(first.handshake());
    EXPECT_FALSE(first.resumed());
    // As a client does: each connection resumes the session of the last one.
    Session session = first.session();
    for (const std::size_t thread : {1, 2, 0}) {
      InMemoryConnection next(client->native_handle(), tls.current(thread)->native_handle(),
                              session.get());
      ASSERT_TRUE(next.handshake());
      EXPECT_TRUE(next.resumed()) << "on thread " << thread;
      session = next.session();
    }
  }
}

TEST(TlsContext, SessionsBegunBeforeAReloadStartAnew) {
  TlsContext tls(kFiles, 2);
  const auto client = verifyingClient(TLS1_3_VERSION);
  InMemoryConnection first(client->native_handle(), tls.current(0)->native_handle(), nullptr);
  ASSERT_TRUE(first.handshake());
  const Session session = first.session();

  const auto before = tls.current(1);
  tls.reload();
  EXPECT_NE(tls.current(1), before);
  InMemoryConnection next(client->native_handle(), tls.current(1)->native_handle(),
                          session.get());
  ASSERT_TRUE(next.handshake());
  EXPECT_FALSE(next.resumed()) << "a session of the old certificate resumed";
}

// The ticket keys rotate every period; a ticket is read under the current
// key or the previous one, so a session resumes for one period at least and
// two at most after its ticket was made, and is told to last one.
TEST(TlsContext, SessionsResumeWhileTheKeyOfTheirTicketIsCurrentOrPrevious) {
  constexpr auto kPeriod = 20min;
  struct Case {
    const char* name;
    std::chrono::seconds later;
    bool resumes;
  };
  const Case cases[] = {
      {"at once", 0s, true},
      {"within the period", kPeriod - 1s, true},
      {"after one rotation", kPeriod, true},
      {"just before the second rotation", 2 * kPeriod - 1s, true},
      {"after two rotations", 2 * kPeriod, false},
      {"long after", 10 * kPeriod, false},
  };
  for (const int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
    const auto client = verifyingClient(version);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << ", TLS version " << std::hex << version);
      std::chrono::steady_clock::time_point now{};
      const TlsContext tls(kFiles, 1, kPeriod, [&now] { return now; });
      InMemoryConnection first(client->native_handle(), tls.current(0)->native_handle(), nullptr);
      ASSERT_TRUE(first.handshake());
      const Session session = first.session();
      EXPECT_EQ(SSL_SESSION_get_ticket_lifetime_hint(session.get()), 1200u);  // one period

      now += c.later;
      InMemoryConnection next(client->native_handle(), tls.current(0)->native_handle(),
                              session.get());
      ASSERT_TRUE(next.handshake());
      EXPECT_EQ(next.resumed(), c.resumes);
    }
  }
}

// A ticket of the previous key is replaced by one of the current key, so a
// client that comes back every period keeps its session; and every thread's
// context rotates the same keys.
TEST(TlsContext, ASessionResumedUnderThePreviousKeyGetsATicketOfTheCurrentOneOnAnyThread) {
  constexpr auto kPeriod = 1h;
  for (const int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
    SCOPED_TRACE(version);
    const auto client = verifyingClient(version);
    std::chrono::steady_clock::time_point now{};
    const TlsContext tls(kFiles, 2, kPeriod, [&now] { return now; });
    InMemoryConnection first(client->native_handle(), tls.current(0)->native_handle(), nullptr);
    ASSERT_TRUE(first.handshake());
    Session session = first.session();
    for (const std::size_t thread : {1, 0, 1}) {
      now += kPeriod;
      InMemoryConnection next(client->native_handle(), tls.current(thread)->native_handle(),
                              session.get());
      ASSERT_TRUE(next.handshake());
      EXPECT_TRUE(next.resumed()) << "on thread " << thread;
      session = next.session();
    }
  }
}

// A TLS 1.3 client uses each ticket once (OpenSSL's client, and so wrk, do
// not offer one again): a resumption must bring a fresh ticket, or every
// other connection of such a client is a full handshake.
TEST(TlsContext, EveryTls13ResumptionBringsAFreshTicket) {
  const TlsContext tls(kFiles, 2);
  const auto client = verifyingClient(TLS1_3_VERSION);
  InMemoryConnection first(client->native_handle(), tls.current(0)->native_handle(), nullptr);
  ASSERT_TRUE(first.handshake());
  Session session = first.session();
  for (const std::size_t thread : {1, 0, 1}) {
    InMemoryConnection next(client->native_handle(), tls.current(thread)->native_handle(),
                            session.get());
    ASSERT_TRUE(next.handshake());
    EXPECT_TRUE(next.resumed()) << "on thread " << thread;
    Session fresh = next.session();
    EXPECT_TRUE(ticketOf(fresh.get()) != ticketOf(session.get()))
        << "no new ticket on thread " << thread;
    session = std::move(fresh);
  }
}

// X25519, P-256 and P-384 only: the finite-field groups cost a handshake
// many times the CPU. A TLS 1.3 client that sends a key share of a refused
// group is asked for one of an accepted group it offers. TLS 1.2 clients
// connect as before; they must offer P-256, the curve of the test
// certificate's key.
TEST(TlsContext, KeyExchangeOnlyOnTheChosenGroups) {
  struct Case {
    int version;
    const char* clientGroups;  // null: OpenSSL's default
    int negotiated;            // NID_undef: no handshake
  };
  const Case cases[] = {
      {TLS1_3_VERSION, nullptr, NID_X25519},
      {TLS1_3_VERSION, "X25519", NID_X25519},
      {TLS1_3_VERSION, "P-256", NID_X9_62_prime256v1},
      {TLS1_3_VERSION, "P-384", NID_secp384r1},
      {TLS1_3_VERSION, "ffdhe2048", NID_undef},
      {TLS1_3_VERSION, "ffdhe8192", NID_undef},
      {TLS1_3_VERSION, "P-521", NID_undef},
      {TLS1_3_VERSION, "X448", NID_undef},
      {TLS1_3_VERSION, "ffdhe8192:P-384", NID_secp384r1},
      {TLS1_2_VERSION, nullptr, NID_X25519},
      {TLS1_2_VERSION, "X25519:P-256", NID_X25519},
      {TLS1_2_VERSION, "P-256", NID_X9_62_prime256v1},
  };
  const TlsContext tls(kFiles);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.clientGroups != nullptr ? c.clientGroups : "default")
                                    << ", TLS version " << std::hex << c.version);
    const auto client = verifyingClient(c.version);
    if (c.clientGroups != nullptr) {
      ASSERT_EQ(SSL_CTX_set1_groups_list(client->native_handle(), c.clientGroups), 1);
    }
    InMemoryConnection connection(client->native_handle(), tls.current(0)->native_handle(),
                                  nullptr);
    const bool connected = connection.handshake();
    EXPECT_EQ(connected, c.negotiated != NID_undef);
    if (connected) {
      EXPECT_EQ(connection.group(), c.negotiated);
    }
  }
}

}  // namespace
