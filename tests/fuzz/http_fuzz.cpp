// libFuzzer target: any bytes as a client would send them on a connection,
// read as the service reads them (the same parser limits, the same bounded
// read buffer, arriving in pieces), each head through the front's rules.
// Pipelined requests follow one another. What must hold:
// - the buffer never holds more than its bound, and a body read whole fits
//   the body limit;
// - a body the front accepts with a Transfer-Encoding is one the parser
//   reads as chunked: no other coding can pass for "no body".

#include <actions/request_handler.h>
#include <http/request_reading.h>
#include <http/request_rules.h>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <variant>

namespace {

namespace http = boost::beast::http;
using namespace lumedra::service;

const HttpLimits kLimits;

// The first byte sets the size of the pieces the bytes arrive in.
std::size_t pieceSize(std::string_view& input) {
  if (input.empty()) return 1;
  const auto first = static_cast<unsigned char>(input.front());
  input.remove_prefix(1);
  return std::size_t{1} << (first % 17);
}

void check(bool holds) {
  if (!holds) std::abort();
}

// A head the parser has read whole, as the session routes it.
void checkRoute(const RequestParser& parser) {
  const auto& head = parser.get();
  if (std::holds_alternative<Refusal>(routeOf(head))) return;
  if (head.find(http::field::transfer_encoding) != head.end()) check(parser.chunked());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t piece = pieceSize(input);
  boost::beast::flat_buffer buffer(requestBufferBytes(kLimits));
  auto parser = makeRequestParser(kLimits);
  bool routed = false;
  while (true) {
    boost::system::error_code error;
    const std::size_t used = parser->put(buffer.data(), error);
    buffer.consume(used);
    if (!routed && parser->is_header_done()) {
      routed = true;
      checkRoute(*parser);
    }
    if (parser->is_done()) {
      check(parser->get().body().size() <= kMaxBodyBytes);
      parser = makeRequestParser(kLimits);
      routed = false;
      continue;
    }
    if (error && error != http::error::need_more) return 0;
    if (!error && used > 0) continue;  // the head alone was taken: now the body
    // The next piece, as much as the buffer takes: none is a 413.
    const std::size_t room = std::min(buffer.max_size() - buffer.size(), piece);
    if (input.empty() || room == 0) return 0;
    const std::size_t take = std::min(room, input.size());
    auto into = buffer.prepare(take);
    std::memcpy(into.data(), input.data(), take);
    buffer.commit(take);
    input.remove_prefix(take);
    check(buffer.size() <= requestBufferBytes(kLimits));
  }
}
