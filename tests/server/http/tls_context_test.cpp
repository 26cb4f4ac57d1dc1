// The per-thread TLS contexts: each I/O thread has its own, a session begun
// on one thread resumes on any other, in TLS 1.2 and 1.3, and a reload
// starts sessions anew.

#include "http/tls_context.h"

#include <boost/asio/ssl/context.hpp>
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>

#include <memory>

namespace {

using lumedra::service::TlsContext;
using lumedra::service::TlsFiles;
namespace ssl = boost::asio::ssl;

const TlsFiles kFiles{LUMEDRA_TEST_CERTS_DIR "/server-valid.pem",
                      LUMEDRA_TEST_CERTS_DIR "/server-valid.key"};

using Ssl = std::unique_ptr<SSL, decltype(&SSL_free)>;
using Session = std::unique_ptr<SSL_SESSION, decltype(&SSL_SESSION_free)>;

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
    SSL_set_connect_state(client_.get());
    SSL_set_accept_state(server_.get());
    if (resume != nullptr) SSL_set_session(client_.get(), resume);
  }

  // Ended without close_notify, the client's session would count as broken
  // and not be resumed.
  ~InMemoryConnection() { SSL_shutdown(client_.get()); }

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
    ssl::context client(ssl::context::tls_client);
    SSL_CTX_set_min_proto_version(client.native_handle(), version);
    SSL_CTX_set_max_proto_version(client.native_handle(), version);

    InMemoryConnection first(client.native_handle(), tls.current(0)->native_handle(), nullptr);
    ASSERT_TRUE(first.handshake());
    EXPECT_FALSE(first.resumed());
    // As a client does: each connection resumes the session of the last one.
    Session session = first.session();
    for (const std::size_t thread : {1, 2, 0}) {
      InMemoryConnection next(client.native_handle(), tls.current(thread)->native_handle(),
                              session.get());
      ASSERT_TRUE(next.handshake());
      EXPECT_TRUE(next.resumed()) << "on thread " << thread;
      session = next.session();
    }
  }
}

TEST(TlsContext, SessionsBegunBeforeAReloadStartAnew) {
  TlsContext tls(kFiles, 2);
  ssl::context client(ssl::context::tls_client);
  InMemoryConnection first(client.native_handle(), tls.current(0)->native_handle(), nullptr);
  ASSERT_TRUE(first.handshake());
  const Session session = first.session();

  const auto before = tls.current(1);
  tls.reload();
  EXPECT_NE(tls.current(1), before);
  InMemoryConnection next(client.native_handle(), tls.current(1)->native_handle(),
                          session.get());
  ASSERT_TRUE(next.handshake());
  EXPECT_FALSE(next.resumed()) << "a session of the old certificate resumed";
}

}  // namespace
