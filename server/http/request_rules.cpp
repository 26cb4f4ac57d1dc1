#include "http/request_rules.h"

#include <protocol.h>

#include <boost/beast/core/string.hpp>

namespace lumedra::service {
namespace {

namespace http = boost::beast::http;
using boost::beast::iequals;

constexpr std::string_view kHealthPath = "/healthz";

std::string_view withoutParameters(std::string_view value) {
  const auto end = value.find(';');
  value = value.substr(0, end);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  return value;
}

bool isActionPath(std::string_view target) {
  return target == protocol::kPublicPath || target == protocol::kLocalPath;
}

// Empty when there is none; HTTP/1.0 has no expectations, so any is ignored.
std::string_view expectationOf(const http::request_header<>& head) {
  if (head.version() < 11) return {};
  const auto expect = head.find(http::field::expect);
  return expect == head.end() ? std::string_view{} : expect->value();
}

}  // namespace

bool expectsContinue(const http::request_header<>& head) {
  return iequals(expectationOf(head), "100-continue");
}

std::variant<Route, Refusal> routeOf(const http::request_header<>& head) {
  if (!expectationOf(head).empty() && !expectsContinue(head)) {
    return Refusal{417, "only the expectation 100-continue is met", {}};
  }
  const std::string_view target = head.target();
  if (target == kHealthPath) {
    if (head.method() != http::verb::get) return Refusal{405, "use GET", "GET"};
    return Route::Health;
  }
  if (!isActionPath(target)) return Refusal{404, "no such resource", {}};
  if (head.method() != http::verb::post) return Refusal{405, "use POST", "POST"};
  // A compressed body would be unpacked past the size limit; the dashboard
  // never compresses.
  const auto encoding = head.find(http::field::content_encoding);
  if (encoding != head.end() && !iequals(encoding->value(), "identity")) {
    return Refusal{415, "content encoding not supported", {}};
  }
  // A web page can send text/plain or a form to any site; JSON it cannot.
  const auto type = head.find(http::field::content_type);
  if (type == head.end() || !iequals(withoutParameters(type->value()), "application/json")) {
    return Refusal{415, "the content type must be application/json", {}};
  }
  return Route::Action;
}

}  // namespace lumedra::service
