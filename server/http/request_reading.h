#pragma once

// How a request is read off a connection: the parser's limits and the read
// buffer's bound. The sessions and the HTTP fuzzer read alike through these.

#include "http/http_limits.h"

#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <cstddef>
#include <memory>

namespace lumedra::service {

using RequestParser = boost::beast::http::request_parser<boost::beast::http::string_body>;

// Beast counts neither chunk extensions nor trailers against its head and
// body limits: the read buffer's own bound stops a client that sends them
// without end. A request within both limits fits, with its chunks' framing.
std::size_t requestBufferBytes(const HttpLimits& limits);

// A parser for one request, with the head and body limits.
std::unique_ptr<RequestParser> makeRequestParser(const HttpLimits& limits);

}  // namespace lumedra::service
