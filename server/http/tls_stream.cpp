#include "http/tls_stream.h"

#include <boost/asio/ssl/error.hpp>
#include <boost/system/system_error.hpp>

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace lumedra::service {
namespace {

namespace net = boost::asio;

long control(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

boost::system::error_code lastOpenSslError() {
  return {static_cast<int>(ERR_get_error()), net::error::get_ssl_category()};
}

}  // namespace

// Sends with MSG_NOSIGNAL, as Asio does: OpenSSL's own socket BIO writes
// with write(2), which raises SIGPIPE when the peer has gone.
int TlsStream::sendToSocket(BIO* bio, const char* data, int length) {
  BIO_clear_retry_flags(bio);
  TlsStream& stream = *static_cast<TlsStream*>(BIO_get_data(bio));
  const auto sent =
      ::send(stream.socket_.native_handle(), data, static_cast<std::size_t>(length), MSG_NOSIGNAL);
  if (sent > 0) stream.sentLast_ = true;
  if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
    BIO_set_retry_write(bio);
  }
  return static_cast<int>(sent);
}

BIO* TlsStream::inputAndSocket(TlsStream& stream) {
  static BIO_METHOD* const method = [] {
    BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "lumedra tls");
    if (made == nullptr || BIO_meth_set_write(made, sendToSocket) != 1 ||
        BIO_meth_set_read(made, readInput) != 1 || BIO_meth_set_ctrl(made, control) != 1) {
      throw boost::system::system_error(lastOpenSslError(), "cannot make OpenSSL's input and output");
    }
    return made;
  }();
  BIO* bio = BIO_new(method);
  if (bio == nullptr) return nullptr;
  BIO_set_data(bio, &stream);
  BIO_set_init(bio, 1);
  return bio;
}

// Asks Asio for more when all is read; 0 (the end) once the peer has closed.
// The input goes as soon as OpenSSL has taken all of it.
int TlsStream::readInput(BIO* bio, char* data, int length) {
  BIO_clear_retry_flags(bio);
  TlsStream& stream = *static_cast<TlsStream*>(BIO_get_data(bio));
  const std::size_t left = stream.received_ - stream.unread_;
  if (left == 0) {
    if (stream.peerClosed_) return 0;
    BIO_set_retry_read(bio);
    return -1;
  }
  const std::size_t taken = std::min(left, static_cast<std::size_t>(length));
  std::memcpy(data, stream.input_.get() + stream.unread_, taken);
  stream.unread_ += taken;
  if (stream.unread_ == stream.received_) stream.input_.reset();
  return static_cast<int>(taken);
}

std::size_t TlsStream::readReady(ErrorCode& error) {
  // The socket does not block: with nothing there after all, would_block.
  const std::size_t bytes = socket_.read_some(freshInput(), error);
  if (error == net::error::would_block) input_.reset();
  return bytes;
}

net::mutable_buffer TlsStream::freshInput() {
  if (!input_) input_ = std::make_unique_for_overwrite<char[]>(kRecordLength);
  return net::buffer(input_.get(), kRecordLength);
}

void TlsStream::received(ErrorCode error, std::size_t bytes) {
  unread_ = 0;
  received_ = bytes;
  if (bytes == 0) input_.reset();
  if (bytes > 0) sentLast_ = false;
  if (error == net::error::eof) peerClosed_ = true;
}

TlsStream::TlsStream(Socket socket, net::ssl::context& context)
    : socket_(std::move(socket)), ssl_(SSL_new(context.native_handle()), &SSL_free) {
  BIO* bio = ssl_ ? inputAndSocket(*this) : nullptr;
  if (bio == nullptr) throw boost::system::system_error(lastOpenSslError(), "cannot start TLS");
  SSL_set_bio(ssl_.get(), bio, bio);
  // OpenSSL writes to the socket itself: that must never block.
  socket_.non_blocking(true);
  SSL_set_accept_state(ssl_.get());
  // A write that waited for the socket is repeated with the same bytes; a
  // large one may end after some of its records.
  SSL_set_mode(ssl_.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // Whole records and what follows them in one read from the input.
  SSL_set_read_ahead(ssl_.get(), 1);
}

TlsStream::Outcome TlsStream::outcomeOf(int result) {
  // Read first: SSL_get_error may call what changes it.
  const int systemError = errno;
  switch (SSL_get_error(ssl_.get(), result)) {
    case SSL_ERROR_NONE:
      return {};
    case SSL_ERROR_WANT_READ:
      return {{}, Need::Read};
    case SSL_ERROR_WANT_WRITE:
      return {{}, Need::Write};
    case SSL_ERROR_ZERO_RETURN:
      return {net::error::eof};
    case SSL_ERROR_SYSCALL:
      if (systemError == 0) return {net::ssl::error::stream_truncated};
      return {ErrorCode(systemError, boost::system::system_category())};
    default: {
      const unsigned long failure = ERR_get_error();
      if (ERR_GET_REASON(failure) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
        return {net::ssl::error::stream_truncated};
      }
      return {ErrorCode(static_cast<int>(failure), net::error::get_ssl_category())};
    }
  }
}

}  // namespace lumedra::service
