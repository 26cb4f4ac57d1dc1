#pragma once

// What the front accepts before it reads a body: the two protocol paths by
// POST with a JSON body that is not compressed, and the health check by GET.
// Everything else is refused here with its status.

#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/message.hpp>

#include <string>
#include <variant>

namespace lumedra::service {

enum class Route { Action, Health };

struct Refusal {
  int status;
  std::string message;
  std::string allow;  // the Allow header of a 405
};

std::variant<Route, Refusal> routeOf(const boost::beast::http::request_header<>& head);

// The client waits for "100 Continue" before it sends the body (a request
// that routeOf refuses is answered at once instead).
bool expectsContinue(const boost::beast::http::request_header<>& head);

}  // namespace lumedra::service
