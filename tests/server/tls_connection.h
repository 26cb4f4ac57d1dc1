#pragma once

// A TLS connection to the service (on 127.0.0.1 unless told) that a test drives byte by
// byte: keep-alive requests, partial heads, idle connections, the peer's
// certificate. It verifies the server against the test CA, as a client
// should, unless a test must see a certificate no client would trust.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <openssl/ssl.h>

#include <chrono>
#include <memory>
#include <string>

namespace testing_support {

// What connections share: the I/O context, the client's TLS settings and the
// last session, so that later connections resume it (a cheap handshake).
class TlsClient {
public:
  enum class Peer { Verified, Unchecked };

  explicit TlsClient(Peer peer = Peer::Verified);
  ~TlsClient();
  TlsClient(const TlsClient&) = delete;
  TlsClient& operator=(const TlsClient&) = delete;

  boost::asio::io_context& io() { return io_; }
  boost::asio::ssl::context& tls() { return tls_; }
  bool verifiesPeer() const { return peer_ == Peer::Verified; }
  // Connections come from this loopback address (127.0.0.2 is "another
  // client" to the service); from 127.0.0.1 unless set.
  void setSourceAddress(const std::string& address) { source_ = address; }
  const std::string& sourceAddress() const { return source_; }
  // The service's address; 127.0.0.1 unless set.
  void setServerAddress(const std::string& address) { server_ = address; }
  const std::string& serverAddress() const { return server_; }
  SSL_SESSION* session() const { return session_; }
  // Keeps the connection's session unless one that resumes is kept already:
  // TLS 1.3 brings it after the handshake, with the first answer.
  void keepSession(SSL* ssl);

private:
  boost::asio::io_context io_;
  boost::asio::ssl::context tls_;
  Peer peer_;
  std::string source_;
  std::string server_ = "127.0.0.1";
  SSL_SESSION* session_ = nullptr;
};

// Its calls block without a time limit of their own (ctest's bounds a test
// that hangs), but for closedWithin.
class TlsConnection {
public:
  // Connects and completes the handshake; throws on failure. A small
  // `receiveBufferBytes` (0: the system's default) keeps most of a large
  // answer in the server's write for as long as this side reads nothing.
  TlsConnection(TlsClient& client, int port, int receiveBufferBytes = 0);

  void write(const std::string& bytes);
  // Writes a whole POST of the body to the public path and reads the answer;
  // the status, or 0 when the connection failed.
  int post(const std::string& body);
  // Writes the POST as post() does and waits for the answer's first bytes,
  // reading none of them.
  void postAndAwaitAnswer(const std::string& body);
  // Whether bytes of an answer are waiting to be read.
  bool answerArrived();
  // Reads one answer, interim ones such as "100 Continue" too; its status,
  // or 0 when the connection failed.
  int readAnswer();
  // Whether the last answer said Connection: close.
  bool lastAnswerCloses() const { return lastAnswerCloses_; }
  const std::string& lastAnswerBody() const { return lastAnswerBody_; }
  // Whether the handshake resumed the client's session.
  bool resumed();
  // True when the server closes the connection within the patience, false
  // when it is still open then (or sends something instead).
  bool closedWithin(std::chrono::seconds patience);
  // Whether the server that closed said so first with TLS's close_notify.
  bool closedCleanly() const { return closedCleanly_; }
  // The common name of the certificate the server showed.
  std::string peerCommonName();

private:
  void send(const std::string& body);

  TlsClient& client_;
  boost::asio::io_context& io_;
  boost::beast::ssl_stream<boost::beast::tcp_stream> stream_;
  boost::beast::flat_buffer buffer_;
  bool lastAnswerCloses_ = false;
  std::string lastAnswerBody_;
  bool closedCleanly_ = false;
};

}  // namespace testing_support
