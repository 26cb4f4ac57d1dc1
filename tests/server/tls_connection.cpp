/*
 * A blocking HTTPS client for tests that need control over single connections. TlsClient holds the
 * TLS context and one session; each TlsConnection offers that session in its handshake and hands
 * its own back afterwards and after each answer, which is how later connections come to resume.
 * post sends and reads in one step, while postAndAwaitAnswer leaves the answer for readAnswer.
 * post and readAnswer turn failures into 0; the constructor, write and send throw.
 */
#include "tls_connection.h"

#include "protocol/protocol.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/beast/http.hpp>

#include <stdexcept>
#include <thread>

namespace testing_support {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
namespace ssl = net::ssl;

}  // namespace

TlsClient::TlsClient(Peer peer) : tls_(ssl::context::tls_client), peer_(peer) {
  // TLS 1.2 resumes a session without any public-key work.
  SSL_CTX_set_max_proto_version(tls_.native_handle(), TLS1_2_VERSION);
  if (verifiesPeer()) {
    tls_.load_verify_file(LUMEDRA_TEST_CERTS_DIR "/test-ca.pem");
    tls_.set_verify_mode(ssl::verify_peer);
  } else {
    tls_.set_verify_mode(ssl::verify_none);
  }
}

TlsClient::~TlsClient() {
  if (session_ != nullptr) SSL_SESSION_free(session_);
}

void TlsClient::keepSession(SSL* ssl) {
  // A stored session that can still be resumed stays, so later connections go on offering the same
  // one.
  if (session_ != nullptr && SSL_SESSION_is_resumable(session_) == 1) return;
  // Adds a reference that session_ then owns; it is released on replacement or in the destructor.
  SSL_SESSION* latest = SSL_get1_session(ssl);
  if (latest == nullptr) return;
  if (session_ != nullptr) SSL_SESSION_free(session_);
  session_ = latest;
}

TlsConnection::TlsConnection(TlsClient& client, int port, int receiveBufferBytes)
    : client_(client), io_(client.io()), stream_(client.io(), client.tls()) {
  auto& tcp = beast::get_lowest_layer(stream_);
  const net::ip::tcp::endpoint server(net::ip::make_address(client.serverAddress()),
                                      static_cast<unsigned short>(port));
  // connect would open the socket itself, but the buffer size and the source address have to be
  // set between opening and connecting.
  tcp.socket().open(server.protocol());
  if (receiveBufferBytes > 0) {
    // Before the connection exists: the window it offers follows from it.
    tcp.socket().set_option(net::socket_base::receive_buffer_size(receiveBufferBytes));
  }
  if (!client.sourceAddress().empty()) {
    // Port 0 lets the system choose the source port.
    tcp.socket().bind(net::ip::tcp::endpoint(net::ip::make_address(client.sourceAddress()), 0));
  }
  tcp.connect(server);
  // The connection goes to an IP address, so the name the certificate must carry is given here.
  if (client.verifiesPeer()) stream_.set_verify_callback(ssl::host_name_verification("localhost"));
  // Has to come before the handshake, which offers the session. The connection takes its own
  // reference, so the client may replace the session later.
  if (client.session() != nullptr) SSL_set_session(stream_.native_handle(), client.session());
  stream_.handshake(ssl::stream_base::client);
  client.keepSession(stream_.native_handle());
}

void TlsConnection::write(const std::string& bytes) {
  net::write(stream_, net::buffer(bytes));
}

void TlsConnection::send(const std::string& body) {
  http::request<http::string_body> request(http::verb::post, lumedra::protocol::kPublicPath, 11);
  request.set(http::field::host, "localhost");
  request.set(http::field::content_type, lumedra::protocol::kContentType);
  request.body() = body;
  // Sets Content-Length from the body, so the body must be in place before.
  request.prepare_payload();
  http::write(stream_, request);
}

int TlsConnection::post(const std::string& body) {
  try {
    send(body);
  } catch (const std::exception&) {
    return 0;
  }
  return readAnswer();
}

bool TlsConnection::answerArrived() {
  // Counts raw bytes waiting at the socket without reading them. They may belong to any TLS
  // record, and data already taken into buffer_ is not seen.
  return beast::get_lowest_layer(stream_).socket().available() > 0;
}

void TlsConnection::postAndAwaitAnswer(const std::string& body) {
  send(body);
  const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!answerArrived()) {
    if (std::chrono::steady_clock::now() > patience) throw std::runtime_error("no answer came");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int TlsConnection::readAnswer() {
  try {
    http::response<http::string_body> response;
    // A read may take in bytes beyond this answer. They stay in the member buffer_ for the next
    // call.
    http::read(stream_, buffer_, response);
    lastAnswerCloses_ = !response.keep_alive();
    lastAnswerBody_ = response.body();
    client_.keepSession(stream_.native_handle());
    return static_cast<int>(response.result_int());
  } catch (const std::exception&) {
    return 0;
  }
}

// The stream's expiry applies to its asynchronous reads only: a blocking
// read would wait for the server whatever the patience.
bool TlsConnection::closedWithin(std::chrono::seconds patience) {
  beast::get_lowest_layer(stream_).expires_after(patience);
  char byte = 0;
  boost::system::error_code error;
  // Waits for a single byte: a close or an error ends the read, and so does the expiry. If a byte
  // does arrive, it is consumed, `error` stays empty and the result is false.
  stream_.async_read_some(net::buffer(&byte, 1),
                          [&error](boost::system::error_code read, std::size_t) { error = read; });
  // An io_context that has run out of work stays stopped, and run would return at once on a second
  // call. The handler writes to a local variable, which is still there because run returns only
  // after it.
  io_.restart();
  io_.run();
  // Asio reports eof here only after the peer's close_notify; a connection cut without it gives a
  // different error, which still counts as closed.
  closedCleanly_ = error == net::error::eof;
  return error && error != beast::error::timeout;
}

bool TlsConnection::resumed() { return SSL_session_reused(stream_.native_handle()) == 1; }

std::string TlsConnection::peerCommonName() {
  X509* certificate = SSL_get1_peer_certificate(stream_.native_handle());
  if (certificate == nullptr) return {};
  // Zeroed, so a certificate without a common name gives an empty string; a name longer than 255
  // characters is cut.
  char name[256] = {};
  X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, name,
                            sizeof name);
  X509_free(certificate);
  return name;
}

}  // namespace testing_support
