#pragma once

// TLS on a TCP socket, as an Asio stream that Beast's HTTP reads and writes
// run on. OpenSSL writes to the socket itself and reads what Asio has read
// from it into an input buffer of the connection's: no ring buffers between
// the two, and no copy of what is sent.
//
// A connection holds buffers only while a read or a write needs them, so
// that thousands of idle keep-alive connections cost little: the input
// exists from a read until OpenSSL has taken all of it, and a write copies
// several buffers into one only for its own length and duration. Once the
// service has sent something, it waits for the peer's answer by readiness,
// without a buffer; that costs the same system calls as a read that finds
// nothing, which is what a read then mostly does. Otherwise (the client's
// first bytes, the rest of a request) it reads at once: Asio's reads wait in
// its poll set without the system call that arms a wait for readiness.
//
// At most one read and one write at a time, as with any Asio stream, all on
// the socket's executor. After the socket is closed every operation fails:
// OpenSSL's output asks the socket for its descriptor at each write, so it
// never writes to a number that may belong to another connection by then.

#include "http/io_types.h"

#include <boost/asio/compose.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/system/error_code.hpp>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <iterator>
#include <memory>
#include <type_traits>

namespace lumedra::service {

class TlsStream {
public:
  using executor_type = IoExecutor;
  using ErrorCode = boost::system::error_code;

  // The server's side of a connection. Throws boost::system::system_error
  // when OpenSSL cannot make the connection's state.
  TlsStream(Socket socket, boost::asio::ssl::context& context);

  // OpenSSL's input and output hold the stream's address.
  TlsStream(const TlsStream&) = delete;
  TlsStream& operator=(const TlsStream&) = delete;

  executor_type get_executor() { return socket_.get_executor(); }
  Socket& socket() { return socket_; }
  // For what the handshake settled, such as the client's certificate.
  const SSL* native_handle() const { return ssl_.get(); }

  // Handler: void(ErrorCode).
  template <class Handler>
  auto async_handshake(Handler&& handler) {
    return start<false>([](SSL* ssl, std::size_t&) { return SSL_do_handshake(ssl); },
                        std::forward<Handler>(handler));
  }

  // Sends close_notify and waits for the peer's. Handler: void(ErrorCode).
  template <class Handler>
  auto async_shutdown(Handler&& handler) {
    return start<false>(
        [](SSL* ssl, std::size_t&) {
          // 0: ours is sent; the second call waits for the peer's.
          const int sent = SSL_shutdown(ssl);
          return sent == 0 ? SSL_shutdown(ssl) : sent;
        },
        std::forward<Handler>(handler));
  }

  // Completes once the peer's next data is there, taking none of it: the
  // wait holds no buffer. Handler: void(ErrorCode), with async_read_some's
  // errors.
  template <class Handler>
  auto async_wait_for_data(Handler&& handler) {
    return start<false>(
        [](SSL* ssl, std::size_t&) {
          char first = 0;
          std::size_t peeked = 0;
          return SSL_peek_ex(ssl, &first, 1, &peeked);
        },
        std::forward<Handler>(handler));
  }

  // Handler: void(ErrorCode, std::size_t). The end of the peer's data is
  // boost::asio::error::eof after its close_notify, and
  // boost::asio::ssl::error::stream_truncated without it.
  template <class MutableBuffers, class Handler>
  auto async_read_some(const MutableBuffers& buffers, Handler&& handler) {
    const boost::asio::mutable_buffer into = firstNonEmpty(buffers);
    return start<true>(
        [into](SSL* ssl, std::size_t& read) {
          return into.size() == 0 ? 1 : SSL_read_ex(ssl, into.data(), into.size(), &read);
        },
        std::forward<Handler>(handler));
  }

  // Writes part or all of the buffers. Handler: void(ErrorCode, std::size_t).
  template <class ConstBuffers, class Handler>
  auto async_write_some(const ConstBuffers& buffers, Handler&& handler) {
    return start<true>(
        [out = gathered(buffers)](SSL* ssl, std::size_t& written) {
          const boost::asio::const_buffer from = out.bytes;
          return from.size() == 0 ? 1 : SSL_write_ex(ssl, from.data(), from.size(), &written);
        },
        std::forward<Handler>(handler));
  }

private:
  enum class Need { Nothing, Read, Write };
  struct Outcome {
    ErrorCode error;
    Need need = Need::Nothing;
  };

  template <bool kCountsBytes, class Call>
  class Operation;
  struct Posted {};
  struct Readable {};
  struct Arrived {};
  // The bytes of one write: the caller's own when they are in one piece,
  // else a copy that lasts as long as the write.
  struct Outgoing {
    boost::asio::const_buffer bytes;
    std::unique_ptr<char[]> copy;
  };

  template <bool kCountsBytes, class Call, class Handler>
  auto start(Call call, Handler&& handler);

  // Calls OpenSSL and says whether it is done, failed, or waits for the socket.
  template <class Call>
  Outcome attempt(Call& call, std::size_t& bytes);
  Outcome outcomeOf(int result);

  template <class MutableBuffers>
  static boost::asio::mutable_buffer firstNonEmpty(const MutableBuffers& buffers);
  // A sequence of several buffers (an HTTP head and its body) goes out as
  // one record: copied together, up to a record's length.
  template <class ConstBuffers>
  static Outgoing gathered(const ConstBuffers& buffers);

  // OpenSSL's input: what Asio read, from `unread_` to `received_`.
  static int readInput(BIO* bio, char* data, int length);
  static int sendToSocket(BIO* bio, const char* data, int length);
  static BIO* inputAndSocket(TlsStream& stream);
  template <class Self>
  void receive(Self&& self);
  // What the socket holds now, read without waiting.
  std::size_t readReady(ErrorCode& error);
  boost::asio::mutable_buffer freshInput();
  void received(ErrorCode error, std::size_t bytes);

  // A record's most plaintext; any length would do for the input.
  static constexpr std::size_t kRecordLength = 16 * 1024;

  Socket socket_;
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl_;
  std::unique_ptr<char[]> input_;
  std::size_t unread_ = 0;
  std::size_t received_ = 0;
  bool peerClosed_ = false;
  // OpenSSL has sent bytes since the last ones came in.
  bool sentLast_ = false;
};

// One OpenSSL call, repeated each time the socket is ready for what it
// waits for.
template <bool kCountsBytes, class Call>
class TlsStream::Operation {
public:
  Operation(TlsStream& stream, Call call) : stream_(stream), call_(std::move(call)) {}

  template <class Self>
  void operator()(Self& self, ErrorCode waited = {}) {
    if (waited) return finish(self, waited, 0);
    std::size_t bytes = 0;
    const Outcome outcome = stream_.attempt(call_, bytes);
    if (outcome.need == Need::Nothing) return finish(self, outcome.error, bytes);
    waitedBefore_ = true;
    if (outcome.need == Need::Read) return stream_.receive(std::move(self));
    stream_.socket_.async_wait(Socket::wait_write, std::move(self));
  }

  // The socket has bytes for OpenSSL, or none after all.
  template <class Self>
  void operator()(Self& self, Readable, ErrorCode waited) {
    if (waited) return finish(self, waited, 0);
    ErrorCode error;
    const std::size_t bytes = stream_.readReady(error);
    if (error == boost::asio::error::would_block) return stream_.receive(std::move(self));
    (*this)(self, Arrived{}, error, bytes);
  }

  // Asio read from the socket for OpenSSL.
  template <class Self>
  void operator()(Self& self, Arrived, ErrorCode error, std::size_t bytes) {
    stream_.received(error, bytes);
    if (error && error != boost::asio::error::eof) return finish(self, error, 0);
    (*this)(self);
  }

  // The end of an operation that finished without waiting, posted.
  template <class Self>
  void operator()(Self& self, Posted, ErrorCode error, std::size_t bytes) {
    complete(self, error, bytes);
  }

private:
  // A handler never runs inside the call that started its operation.
  template <class Self>
  void finish(Self& self, ErrorCode error, std::size_t bytes) {
    if (waitedBefore_) return complete(self, error, bytes);
    auto executor = stream_.get_executor();
    boost::asio::post(executor,
                      boost::beast::bind_front_handler(std::move(self), Posted{}, error, bytes));
  }

  template <class Self>
  static void complete(Self& self, ErrorCode error, std::size_t bytes) {
    if constexpr (kCountsBytes) {
      self.complete(error, bytes);
    } else {
      self.complete(error);
    }
  }

  TlsStream& stream_;
  Call call_;
  bool waitedBefore_ = false;
};

template <bool kCountsBytes, class Call, class Handler>
auto TlsStream::start(Call call, Handler&& handler) {
  using Signature =
      std::conditional_t<kCountsBytes, void(ErrorCode, std::size_t), void(ErrorCode)>;
  return boost::asio::async_compose<Handler, Signature>(
      Operation<kCountsBytes, Call>(*this, std::move(call)), handler, socket_);
}

template <class Call>
TlsStream::Outcome TlsStream::attempt(Call& call, std::size_t& bytes) {
  // What is left from earlier calls would be taken for this call's cause.
  ERR_clear_error();
  errno = 0;
  return outcomeOf(call(ssl_.get(), bytes));
}

template <class Self>
void TlsStream::receive(Self&& self) {
  if (sentLast_) {
    return socket_.async_wait(Socket::wait_read,
                              boost::beast::bind_front_handler(std::move(self), Readable{}));
  }
  socket_.async_read_some(freshInput(),
                          boost::beast::bind_front_handler(std::move(self), Arrived{}));
}

template <class MutableBuffers>
boost::asio::mutable_buffer TlsStream::firstNonEmpty(const MutableBuffers& buffers) {
  for (auto it = boost::asio::buffer_sequence_begin(buffers);
       it != boost::asio::buffer_sequence_end(buffers); ++it) {
    const boost::asio::mutable_buffer buffer(*it);
    if (buffer.size() > 0) return buffer;
  }
  return {};
}

template <class ConstBuffers>
TlsStream::Outgoing TlsStream::gathered(const ConstBuffers& buffers) {
  auto first = boost::asio::buffer_sequence_begin(buffers);
  const auto end = boost::asio::buffer_sequence_end(buffers);
  if (first == end) return {};
  if (std::next(first) == end) return {*first, nullptr};
  const std::size_t length = std::min(boost::asio::buffer_size(buffers), kRecordLength);
  Outgoing out{{}, std::make_unique_for_overwrite<char[]>(length)};
  out.bytes = boost::asio::buffer(out.copy.get(), length);
  boost::asio::buffer_copy(boost::asio::buffer(out.copy.get(), length), buffers);
  return out;
}

}  // namespace lumedra::service
