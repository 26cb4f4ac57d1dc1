#pragma once

// One client connection: TLS handshake, then requests one after the other
// (keep-alive) until the client closes, a deadline passes or the service
// stops. Every read and write has its deadline, kept by its I/O thread's
// deadline queue; the database part of a request runs on that database's
// workers, so the connection holds no thread while it waits.

#include "actions/request_handler.h"
#include "http/client_connections.h"
#include "http/deadline_queue.h"
#include "http/front.h"
#include "http/proxy_header.h"
#include "http/request_reading.h"
#include "http/request_rules.h"
#include "http/tls_stream.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace lumedra::service {

class HttpsSession final : public std::enable_shared_from_this<HttpsSession>,
                           public SessionLink,
                           private DeadlineQueue::Entry {
public:
  // `thread` is the I/O thread that runs `socket`, `deadlines` its queue. On
  // a `proxied` port the slot is taken once the header names the client.
  HttpsSession(Socket socket, const boost::asio::ip::tcp::endpoint& peer,
               std::optional<ClientConnections::Slot> slot, std::size_t thread, Front& front,
               DeadlineQueue& deadlines, const ProxiedPort* proxied = nullptr);
  ~HttpsSession();

  HttpsSession(const HttpsSession&) = delete;
  HttpsSession& operator=(const HttpsSession&) = delete;

  void start();
  // The service stops (Front::stop): a keep-alive connection waiting for its
  // next request closes now; one that has sent no request yet gets until
  // the drain's end to send it; one in the middle of a request closes after
  // its answer. Each says so with close_notify.
  void stopServing();

private:
  using Clock = DeadlineQueue::Clock;
  using ErrorCode = boost::system::error_code;

  void readProxyHeader();
  void onProxyHeader(ErrorCode error, ProxyHeader header);
  void handshake();
  void onHandshake(ErrorCode error);
  void endHeadWait();
  void readHead();
  // Answered, and no byte of a next request read yet.
  bool betweenRequests() const { return answered_ > 0 && buffer_.size() == 0; }
  void readHeadBytes(ErrorCode waited = {});
  void keepNothingWhileIdle();
  void onHead(ErrorCode error);
  void sendContinue();
  void readBody();
  void onBody(ErrorCode error);
  void answerAction();
  void answerHealth();
  // `refusal` makes the answer when no worker takes the job in time; made
  // only then, since nearly every request gets its answer.
  SharedReads::Waiter waiter(std::function<Answer()> refusal);
  void answer(Answer answer, bool thenClose = false, const std::string& allow = {});
  void onWritten(ErrorCode error, bool keepAlive);
  void answerUnreadable(ErrorCode error);
  void lingeringClose();
  void closeTls();
  void dropUnread();
  void closeNow();
  Socket& socket() { return stream_.socket(); }
  void setDeadline(Clock::duration most);
  void expireAt(Clock::time_point deadline);
  void expireByDrainEnd();
  void expired() override;

  std::optional<ClientConnections::Slot> slot_;
  const ProxiedPort* proxied_;
  Front& front_;
  // The connection closes when its deadline passes while it reads or writes.
  DeadlineQueue& deadlines_;
  std::size_t thread_;
  std::shared_ptr<boost::asio::ssl::context> tls_;  // outlives stream_'s SSL object
  TlsStream stream_;
  boost::beast::flat_buffer buffer_;
  // The parser and the answers exist only while a request is under way.
  std::unique_ptr<RequestParser> parser_;
  std::unique_ptr<boost::beast::http::response<boost::beast::http::string_body>> response_;
  std::unique_ptr<boost::beast::http::response<boost::beast::http::empty_body>> continue_;
  std::string client_;
  Requester requester_;
  Clock::time_point opened_;
  Clock::time_point requestStarted_;
  Route route_ = Route::Action;
  unsigned answered_ = 0;
  bool handshakeDone_ = false;
  bool waitingForHead_ = false;
  bool headWaitEnded_ = false;  // by the service's stop, not by the client
  std::size_t drained_ = 0;
};

}  // namespace lumedra::service
