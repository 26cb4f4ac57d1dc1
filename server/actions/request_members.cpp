#include "actions/request_members.h"

#include <limits>

namespace lumedra::service {
namespace {

const nlohmann::json& requireMember(const nlohmann::json& request, std::string_view member) {
  const auto found = request.find(std::string(member));
  if (found == request.end()) {
    throw BadRequest("member \"" + std::string(member) + "\" is missing");
  }
  return *found;
}

BadRequest wrongKind(std::string_view member, std::string_view kind) {
  return BadRequest("member \"" + std::string(member) + "\" must be " + std::string(kind));
}

}  // namespace

std::string requireString(const nlohmann::json& request, std::string_view member) {
  const nlohmann::json& value = requireMember(request, member);
  if (!value.is_string()) throw wrongKind(member, "a string");
  return value.get<std::string>();
}

std::int64_t requireInteger(const nlohmann::json& request, std::string_view member) {
  const nlohmann::json& value = requireMember(request, member);
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      throw wrongKind(member, "a 64-bit integer");
    }
    return static_cast<std::int64_t>(number);
  }
  if (!value.is_number_integer()) throw wrongKind(member, "an integer");
  return value.get<std::int64_t>();
}

}  // namespace lumedra::service
