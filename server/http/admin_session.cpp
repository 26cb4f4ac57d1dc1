#include "http/admin_session.h"

#include <boost/asio/dispatch.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

namespace lumedra::service {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using namespace std::chrono_literals;

constexpr auto kDeadline = 10s;
constexpr const char* kPrometheusType = "text/plain; version=0.0.4; charset=utf-8";

}  // namespace

AdminSession::AdminSession(net::ip::tcp::socket socket, Front& front)
    : front_(front), stream_(std::move(socket)) {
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
  if (request.target() != "/metrics") {
    response_.result(http::status::not_found);
  } else if (request.method() != http::verb::get) {
    response_.result(http::status::method_not_allowed);
    response_.set(http::field::allow, "GET");
  } else {
    response_.set(http::field::content_type, kPrometheusType);
    response_.body() = front_.metrics.render(front_.databases.stats());
  }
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
