#include "http/https_session.h"

#include "core/log.h"
#include "core/network.h"
#include "http/request_rules.h"
#include "http/tls_context.h"

#include "protocol/protocol.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include <algorithm>

namespace lumedra::service {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

std::string durationText(std::chrono::milliseconds duration) {
  if (duration.count() % 1000 == 0) return std::to_string(duration.count() / 1000) + " s";
  return std::to_string(duration.count()) + " ms";
}

// The request waited for a worker as long as its database allows.
Answer busy(std::string action, std::chrono::milliseconds waited) {
  const std::string message = "no database worker free within " + durationText(waited);
  return Answer{503, errorBody(message), std::move(action), message, {}};
}

// Which databases fail, and why, is for the admin port and the log only.
Answer publicHealth(const HealthCheck::Failures& failures) {
  if (failures.empty()) return Answer{200, R"({"status":"ok"})", "healthz", {}, {}};
  return Answer{503, errorBody("unavailable"), "healthz", {}, {}};
}

Answer healthBusy() {
  return Answer{503, errorBody("unavailable"), "healthz", "the health check is busy", {}};
}

constexpr std::size_t kDrainPiece = 4096;

bool isDisconnect(const beast::error_code& error) {
  return error == http::error::end_of_stream || error == net::error::eof ||
         error == ssl::error::stream_truncated ||
         error == net::error::operation_aborted || error == net::error::connection_reset;
}

}  // namespace

HttpsSession::HttpsSession(Socket socket, const tcp::endpoint& peer,
                           std::optional<ClientConnections::Slot> slot, std::size_t thread,
                           Front& front, DeadlineQueue& deadlines, const ProxiedPort* proxied)
    : slot_(std::move(slot)),
      proxied_(proxied),
      front_(front),
      deadlines_(deadlines),
      thread_(thread),
      tls_(front.tls.current(thread)),
      stream_(std::move(socket), *tls_),
      buffer_(requestBufferBytes(front.limits)),
      client_(unmapped(peer.address()).to_string()),
      opened_(Clock::now()),
      requestStarted_(opened_) {
  front_.metrics.connectionOpened();
  requester_.address = peer.address();
  // Asked by a save, while it is being prepared on this connection's thread.
  requester_.certificate = [this] { return front_.tls.judge(stream_.native_handle(), thread_); };
  ErrorCode unknown;
  requester_.port = stream_.socket().local_endpoint(unknown).port();
}

HttpsSession::~HttpsSession() {
  front_.removeSession(*this);
  front_.metrics.connectionClosed();
}

void HttpsSession::start() {
  front_.addSession(*this);
  net::dispatch(stream_.get_executor(), [self = shared_from_this()] {
    ErrorCode ignored;
    self->socket().set_option(tcp::no_delay(true), ignored);
    self->expireAt(self->opened_ + self->front_.limits.handshakeAndHead);
    if (self->proxied_ != nullptr) return self->readProxyHeader();
    self->handshake();
  });
}

// The balancer's header comes before the TLS handshake, within its deadline.
void HttpsSession::readProxyHeader() {
  asyncReadProxyHeader(socket(),
                       [self = shared_from_this()](ErrorCode error, ProxyHeader header) {
                         self->onProxyHeader(error, std::move(header));
                       });
}

void HttpsSession::onProxyHeader(ErrorCode error, ProxyHeader header) {
  if (error || !header.invalid.empty()) {
    std::string why = header.invalid;
    if (error == net::error::operation_aborted) {
      why = "no PROXY header in time";
    } else if (error) {
      why = "no PROXY header: " + error.message();
    }
    proxied_->refused(client_, why);
    return closeNow();
  }
  if (header.source) {
    requester_.address = header.source->address();
    client_ = unmapped(requester_.address).to_string();
  }
  auto slot = proxied_->admit(requester_.address);
  if (!slot) return closeNow();
  slot_.emplace(std::move(*slot));
  handshake();
}

void HttpsSession::handshake() {
  stream_.async_handshake(
      beast::bind_front_handler(&HttpsSession::onHandshake, shared_from_this()));
}

void HttpsSession::stopServing() {
  net::post(stream_.get_executor(), [self = shared_from_this()] {
    if (self->waitingForHead_ && self->betweenRequests()) return self->endHeadWait();
    // Still to send its first request: not later than the drain's end.
    if (!self->handshakeDone_ || self->waitingForHead_) self->expireByDrainEnd();
  });
}

// The read of a head that is not coming ends; onHead then closes with
// close_notify. A head that arrived meanwhile is still answered. The cancel
// misses a read whose completion is already queued, and a read that starts
// after it: the linger bounds those.
void HttpsSession::endHeadWait() {
  headWaitEnded_ = true;
  expireAt(Clock::now() + front_.limits.linger);
  ErrorCode ignored;
  socket().cancel(ignored);
}

void HttpsSession::onHandshake(ErrorCode error) {
  if (error) return closeNow();
  handshakeDone_ = true;
  readHead();
}

void HttpsSession::readHead() {
  keepNothingWhileIdle();
  // The stop began while the last answer was on its way, kept alive.
  if (front_.stopped() && betweenRequests()) return closeTls();
  // The first head shares its deadline with the handshake.
  if (answered_ > 0) expireAt(Clock::now() + front_.limits.idle);
  if (front_.stopped()) expireByDrainEnd();
  waitingForHead_ = true;
  if (answered_ == 0 || buffer_.size() > 0) return readHeadBytes();
  // Beast's read holds its buffer while it waits: it starts with the next
  // request's first bytes.
  stream_.async_wait_for_data(
      [self = shared_from_this()](ErrorCode error) { self->readHeadBytes(error); });
}

void HttpsSession::readHeadBytes(ErrorCode waited) {
  parser_ = makeRequestParser(front_.limits);
  if (waited) return onHead(waited);
  http::async_read_header(stream_, buffer_, *parser_,
                          [self = shared_from_this()](ErrorCode error, std::size_t) {
                            self->onHead(error);
                          });
}

// Thousands of keep-alive connections may wait for their next request: the
// last request's parser and answers and the request buffer's memory go
// (bytes of a next request already read stay).
void HttpsSession::keepNothingWhileIdle() {
  parser_.reset();
  continue_.reset();
  response_.reset();
  if (buffer_.size() == 0) buffer_.shrink_to_fit();
}

void HttpsSession::onHead(ErrorCode error) {
  waitingForHead_ = false;
  requestStarted_ = Clock::now();
  if (error && headWaitEnded_) return closeTls();
  if (error) return answerUnreadable(error);
  auto route = routeOf(parser_->get());
  if (const auto* refusal = std::get_if<Refusal>(&route)) {
    // The body stays unread: answer and close.
    return answer(Answer{refusal->status, errorBody(refusal->message), "-", {}, {}}, true,
                  refusal->allow);
  }
  route_ = std::get<Route>(route);
  if (expectsContinue(parser_->get())) return sendContinue();
  readBody();
}

void HttpsSession::sendContinue() {
  continue_ = std::make_unique<http::response<http::empty_body>>(http::status::continue_,
                                                                 parser_->get().version());
  setDeadline(front_.limits.write);
  http::async_write(stream_, *continue_, [self = shared_from_this()](ErrorCode error, std::size_t) {
    if (error) return self->closeNow();
    self->readBody();
  });
}

void HttpsSession::readBody() {
  setDeadline(front_.limits.body);
  http::async_read(stream_, buffer_, *parser_,
                   [self = shared_from_this()](ErrorCode error, std::size_t) {
                     self->onBody(error);
                   });
}

void HttpsSession::onBody(ErrorCode error) {
  if (error) return answerUnreadable(error);
  // Nothing is read or written until the answer is there; its write has a
  // deadline of its own.
  expireAt(DeadlineQueue::kNone);
  if (route_ == Route::Health) return answerHealth();
  answerAction();
}

void HttpsSession::answerAction() {
  auto prepared = std::make_shared<PreparedRequest>(
      prepareRequest(parser_->get().body(), front_.databases, requester_,
                     &front_.savePermission));
  // The request may wait seconds for a worker, thousands of them at once:
  // what the action needs is in `prepared`, so the body's text and the read
  // buffer's spare room go now (bytes of a pipelined next request stay).
  std::string().swap(parser_->get().body());
  buffer_.shrink_to_fit();
  if (prepared->answer) return answer(std::move(*prepared->answer));
  Database& database = *prepared->database;
  auto work = [prepared] { return runOnDatabase(*prepared); };
  SharedReads::Waiter done = waiter(
      [prepared] { return busy(prepared->logName, prepared->database->queue.maxWait()); });
  if (!prepared->readKey.empty()) {
    return database.sharedReads.submit(database.queue, prepared->readKey, std::move(work),
                                       std::move(done));
  }
  const bool queued = database.queue.submit(
      [done, work = std::move(work)] { done.answered(work()); }, [done] { done.refused(); });
  if (!queued) done.refused();
}

void HttpsSession::answerHealth() {
  SharedReads::Waiter done = waiter(healthBusy);
  front_.health.check(
      [done](const HealthCheck::Failures& failures) { done.answered(publicHealth(failures)); },
      done.refused);
}

// The answer comes from a worker or the queue's timer: back to this
// connection's thread with it.
SharedReads::Waiter HttpsSession::waiter(std::function<Answer()> refusal) {
  auto self = shared_from_this();
  return {[self](Answer done) {
            net::post(self->stream_.get_executor(),
                      [self, done = std::move(done)]() mutable { self->answer(std::move(done)); });
          },
          [self, refusal = std::move(refusal)] {
            net::post(self->stream_.get_executor(), [self, refusal] { self->answer(refusal()); });
          }};
}

void HttpsSession::answerUnreadable(ErrorCode error) {
  if (isDisconnect(error)) return closeNow();
  if (error == http::error::body_limit) {
    const std::string message =
        "request body larger than " + std::to_string(kMaxBodyBytes) + " bytes";
    return answer(Answer{413, errorBody(message), "-", {}, {}}, true);
  }
  if (error == http::error::buffer_overflow) {
    const std::string message =
        "request larger than " + std::to_string(buffer_.max_size()) + " bytes";
    return answer(Answer{413, errorBody(message), "-", {}, {}}, true);
  }
  if (error == http::error::header_limit) {
    return answer(Answer{431, errorBody("request head too large"), "-", {}, {}}, true);
  }
  answer(Answer{400, errorBody("malformed HTTP request"), "-", {}, {}}, true);
}

void HttpsSession::answer(Answer answer, bool thenClose, const std::string& allow) {
  const auto took =
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - requestStarted_);
  logRequest(client_, answer.action, answer.status, took);
  if (answer.status >= 500 && !answer.cause.empty()) {
    logEvent("answered " + std::to_string(answer.status) + " to " + answer.action + " from " +
             client_ + ": " + answer.cause);
  }
  front_.metrics.countRequest(answer.action, answer.status, took);
  if (!answer.refusal.empty()) {
    front_.metrics.saveRefused(answer.refusal);
    if (front_.refusedSaveLog.due(client_)) {
      logEvent("save refused for " + client_ + ": " + answer.refusal +
               " (logged once a minute per client)");
    }
  }

  const bool headRead = parser_->is_header_done();
  const bool keepAlive = !thenClose && headRead && parser_->get().keep_alive() &&
                         ++answered_ < front_.limits.requestsPerConnection &&
                         !front_.stopped();
  response_ = std::make_unique<http::response<http::string_body>>();
  response_->version(headRead ? parser_->get().version() : 11);
  response_->result(static_cast<unsigned>(answer.status));
  response_->set(http::field::content_type, protocol::kContentType);
  if (!allow.empty()) response_->set(http::field::allow, allow);
  if (front_.announceExtensions) {
    response_->set(protocol::kExtensionsHeader, protocol::action::kConsultaHistorial);
  }
  response_->body() = std::move(answer.body);
  response_->keep_alive(keepAlive);
  response_->prepare_payload();
  setDeadline(front_.limits.write);
  http::async_write(stream_, *response_,
                    [self = shared_from_this(), keepAlive](ErrorCode error, std::size_t) {
                      self->onWritten(error, keepAlive);
                    });
}

void HttpsSession::onWritten(ErrorCode error, bool keepAlive) {
  if (error) return closeNow();
  if (!keepAlive) return lingeringClose();
  readHead();
}

void HttpsSession::lingeringClose() {
  if (parser_->is_done()) return closeTls();
  // The rest of the request is still on its way: TLS records cannot be
  // told apart from here, only dropped as bytes.
  ErrorCode ignored;
  socket().shutdown(Socket::shutdown_send, ignored);
  expireAt(Clock::now() + front_.limits.linger);
  dropUnread();
}

// The request's buffer takes the dropped bytes, a piece at a time.
void HttpsSession::dropUnread() {
  buffer_.clear();
  socket().async_read_some(
      buffer_.prepare(kDrainPiece), [self = shared_from_this()](ErrorCode error, std::size_t read) {
        self->drained_ += read;
        if (error || self->drained_ > self->front_.limits.lingerBytes) return self->closeNow();
        self->dropUnread();
      });
}

// The request was read whole: TLS's close_notify tells the client that the
// answer is complete. A client that saw the connection end without it must
// take the answer for truncated, and may not resume its session.
void HttpsSession::closeTls() {
  expireAt(Clock::now() + front_.limits.linger);
  stream_.async_shutdown([self = shared_from_this()](ErrorCode) { self->closeNow(); });
}

void HttpsSession::closeNow() {
  expireAt(DeadlineQueue::kNone);
  ErrorCode ignored;
  socket().close(ignored);
}

void HttpsSession::setDeadline(Clock::duration most) {
  expireAt(std::min(Clock::now() + most, requestStarted_ + front_.limits.wholeRequest));
}

void HttpsSession::expireAt(Clock::time_point deadline) { deadlines_.set(*this, deadline); }

// While the service stops, a request still to come has until the drain ends.
void HttpsSession::expireByDrainEnd() { expireAt(std::min(due(), front_.drainEnd())); }

// Closing the socket ends the read or write under way with an error. A
// connection that waited in vain for a request while the service stops is
// told so with close_notify.
void HttpsSession::expired() {
  if (waitingForHead_ && front_.stopped() && !headWaitEnded_) return endHeadWait();
  closeNow();
}

}  // namespace lumedra::service
