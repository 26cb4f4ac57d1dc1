/*
 * Derives both bounds from the same limits: the buffer takes the largest head and body the parser
 * accepts plus an allowance for chunk framing.
 */
#include "http/request_reading.h"

#include "actions/request_handler.h"

namespace lumedra::service {
namespace {

constexpr std::size_t kFramingBytes = 4096;

}  // namespace

std::size_t requestBufferBytes(const HttpLimits& limits) {
  return limits.headBytes + kMaxBodyBytes + kFramingBytes;
}

std::unique_ptr<RequestParser> makeRequestParser(const HttpLimits& limits) {
  auto parser = std::make_unique<RequestParser>();
  parser->header_limit(limits.headBytes);
  parser->body_limit(kMaxBodyBytes);
  return parser;
}

}  // namespace lumedra::service
