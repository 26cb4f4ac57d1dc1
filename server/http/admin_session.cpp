/*
 * Answers one request per admin connection: the head is read, the target and method choose the
 * answer, and the connection closes once that is written or the read fails. A health answer
 * arrives later, through callbacks that return to the stream's executor before they touch the
 * response. Each pending handler holds a shared_ptr to the session, which keeps it alive, so a
 * shared_ptr must own it before start() is called.
 */
#include "http/admin_session.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <nlohmann/json.hpp>

namespace lumedra::service {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using namespace std::chrono_literals;

// Set once in start() and not renewed, so it covers the read, the health check and the write
// together: a check that takes 9 s leaves 1 s for the write.
constexpr auto kDeadline = 10s;
constexpr const char* kPrometheusType = "text/plain; version=0.0.4; charset=utf-8";
constexpr const char* kJsonType = "application/json; charset=utf-8";

std::string healthBody(const HealthCheck::Failures& failures) {
  if (failures.empty()) return R"({"status":"ok"})";
  nlohmann::json databases = nlohmann::json::array();
  for (const Databases::Failure& failure : failures) {
    databases.push_back({{"db_host", failure.dbHost}, {"cause", failure.cause}});
  }
  const nlohmann::json body = {{"error", "databases not answering"}, {"databases", databases}};
  // With the default handler dump() throws on invalid UTF-8; here a bad byte in a cause becomes
  // U+FFFD.
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

AdminSession::AdminSession(net::ip::tcp::socket socket, ClientConnections::Slot slot,
                           Front& front)
    : slot_(std::move(slot)), front_(front), stream_(std::move(socket)) {
  // A longer head fails the read, and onRequest() then closes without an answer.
  parser_.header_limit(8 * 1024);
}

void AdminSession::start() {
  net::dispatch(stream_.get_executor(), [self = shared_from_this()] {
    self->stream_.expires_after(kDeadline);
    http::async_read(self->stream_, self->buffer_, self->parser_,
                     [self](beast::error_code error, std::size_t) { self->onRequest(error); });
  });
}

void AdminSession::onRequest(beast::error_code error) {
  if (error) return close();
  const auto& request = parser_.get();
  response_.version(request.version());
  response_.keep_alive(false);
  // Compares the whole target, so "/healthz?x=1" is a 404. The path is judged before the method:
  // POST /metrics gets 405, POST /other 404.
  const bool known = request.target() == "/metrics" || request.target() == "/healthz";
  if (!known) {
    response_.result(http::status::not_found);
  } else if (request.method() != http::verb::get) {
    response_.result(http::status::method_not_allowed);
    response_.set(http::field::allow, "GET");
  } else if (request.target() == "/healthz") {
    // Returns past the send() below, since the reply sends itself; both would write response_
    // twice.
    return answerHealth();
  } else {
    response_.set(http::field::content_type, kPrometheusType);
    response_.body() = front_.metrics.render(front_.databases.stats());
  }
  send();
}

void AdminSession::answerHealth() {
  const auto self = shared_from_this();
  const auto reply = [self](http::status status, std::string body) {
    net::post(self->stream_.get_executor(), [self, status, body = std::move(body)]() mutable {
      self->response_.result(status);
      self->response_.set(http::field::content_type, kJsonType);
      self->response_.body() = std::move(body);
      self->send();
    });
  };
  front_.health.check(
      [reply](const HealthCheck::Failures& failures) {
        reply(failures.empty() ? http::status::ok : http::status::service_unavailable,
              healthBody(failures));
      },
      [reply] { reply(http::status::service_unavailable, R"({"error":"health check busy"})"); });
}

void AdminSession::send() {
  // Sets Content-Length from the body, so it must follow the last change to it.
  response_.prepare_payload();
  http::async_write(stream_, response_,
                    [self = shared_from_this()](beast::error_code, std::size_t) { self->close(); });
}

void AdminSession::close() {
  beast::error_code ignored;
  stream_.socket().shutdown(net::ip::tcp::socket::shutdown_send, ignored);
  stream_.close();
}

}  // namespace lumedra::service
