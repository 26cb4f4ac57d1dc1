#include "http/request_rules.h"

#include "protocol/protocol.h"

#include <boost/beast/core/string.hpp>

namespace lumedra::service {
namespace {

namespace http = boost::beast::http;
using boost::beast::iequals;

constexpr std::string_view kHealthPath = "/healthz";

// HTTP's optional white space around a value or a list element.
std::string_view withoutBlanks(std::string_view value) {
  const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
  while (!value.empty() && isBlank(value.front())) value.remove_prefix(1);
  while (!value.empty() && isBlank(value.back())) value.remove_suffix(1);
  return value;
}

std::string_view withoutParameters(std::string_view value) {
  return withoutBlanks(value.substr(0, value.find(';')));
}

bool isActionPath(std::string_view target) {
  return target == protocol::kPublicPath || target == protocol::kLocalPath;
}

// Whether every element of every line of the field passes: HTTP lets a list
// be split over several lines, and a client may repeat a field to slip a
// second value past a check of the first. Empty elements do not count.
template <typename Passes>
bool everyListElement(const http::request_header<>& head, http::field field, Passes passes) {
  const auto [first, last] = head.equal_range(field);
  for (auto line = first; line != last; ++line) {
    std::string_view rest = line->value();
    while (!rest.empty()) {
      const auto comma = rest.find(',');
      const std::string_view element = withoutBlanks(rest.substr(0, comma));
      rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
      if (!element.empty() && !passes(element)) return false;
    }
  }
  return true;
}

// Only chunked, once, is understood: the parser would take a body in any
// other coding for no body at all and read it as the next request.
bool transferCodingUnderstood(const http::request_header<>& head) {
  if (head.find(http::field::transfer_encoding) == head.end()) return true;
  int chunked = 0;
  const bool onlyChunked = everyListElement(head, http::field::transfer_encoding,
                                            [&chunked](std::string_view coding) {
                                              ++chunked;
                                              return iequals(coding, "chunked");
                                            });
  return onlyChunked && chunked == 1;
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
  if (!transferCodingUnderstood(head)) {
    return Refusal{501, "transfer coding not supported", {}};
  }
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
  if (!everyListElement(head, http::field::content_encoding,
                        [](std::string_view coding) { return iequals(coding, "identity"); })) {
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
