#pragma once

// A request's members: read from its body within limits, keeping only the
// ones the protocol names, then read one by one with their types. Each
// reader throws BadRequest naming the member that is missing or of the
// wrong kind.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lumedra::service {

class BadRequest : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A real request is one flat object of at most 7 members: 8 values, 1 level.
// Whatever else a body holds is read past and dropped, so it costs no
// memory while the request waits; the limits only bound the parser's work.
// They stand far above any real request, and the values' limit above the
// ~22,000 that 64 KiB of small values such as `[],` make, so that a body
// carrying more than the service reads is still served as before.
inline constexpr std::size_t kMaxRequestDepth = 64;
inline constexpr std::size_t kMaxRequestValues = 25'000;

// The body's top-level members that the protocol names, as one flat object.
// A value that is an array or an object is kept empty: only its kind is ever
// read. Of a member given twice the last counts. Throws BadRequest for
// malformed JSON, a body that is not an object, or one beyond the limits.
nlohmann::json readRequestMembers(std::string_view body);

std::string requireString(const nlohmann::json& request, std::string_view member);
// A JSON integer within the signed 64-bit range; 2.0 or "2" are refused.
std::int64_t requireInteger(const nlohmann::json& request, std::string_view member);

}  // namespace lumedra::service
