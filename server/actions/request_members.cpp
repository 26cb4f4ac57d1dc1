/*
 * Reads a body with nlohmann's event parser, keeping the named top-level members and counting
 * whatever else passes. A named key sets `pending_`, and the next value fills that member and
 * clears it; an event that returns false stops the parse and leaves its reason in `refusal_`.
 * readRequestMembers turns that into a BadRequest, and the require functions later check presence
 * and type on the small object it returns.
 */
#include "actions/request_members.h"

#include "protocol/protocol.h"

#include <array>
#include <limits>
#include <optional>
#include <utility>

namespace lumedra::service {
namespace {

using nlohmann::json;

// A member that an action reads has to be listed here, or it is dropped while parsing and reported
// as missing.
constexpr std::array kNamedMembers = {
    protocol::member::kDbHost, protocol::member::kAction, protocol::member::kSucursal,
    protocol::member::kTipo,   protocol::member::kBase,   protocol::member::kOptima,
    protocol::member::kIdeal,  protocol::member::kPeriodos,
};

bool isNamed(std::string_view name) {
  for (const std::string_view named : kNamedMembers) {
    if (name == named) return true;
  }
  return false;
}

// The parser's events for one body: the named members of the top-level
// object are kept, every other value is only counted.
class MemberReader final : public nlohmann::json_sax<json> {
public:
  bool null() override { return scalar(nullptr); }
  bool boolean(bool value) override { return scalar(value); }
  bool number_integer(number_integer_t value) override { return scalar(value); }
  bool number_unsigned(number_unsigned_t value) override { return scalar(value); }
  bool number_float(number_float_t value, const string_t&) override { return scalar(value); }
  bool string(string_t& value) override { return scalar(std::move(value)); }
  // Only binary formats have these; a JSON text never does.
  bool binary(binary_t&) override { return scalar(nullptr); }

  bool start_object(std::size_t) override { return open(json::value_t::object); }
  bool start_array(std::size_t) override { return open(json::value_t::array); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    // Depth 1 is directly inside the root object; the same name deeper down is ignored.
    if (depth_ == 1 && isNamed(name)) pending_ = std::move(name);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const json::exception&) override {
    return refuse("malformed JSON");
  }

  const std::string& refusal() const { return refusal_; }
  bool rootIsObject() const { return rootIsObject_; }
  json takeMembers() { return std::move(members_); }

private:
  template <typename Value>
  bool scalar(Value&& value) {
    if (!counted()) return false;
    keep(json(std::forward<Value>(value)));
    return true;
  }

  bool open(json::value_t kind) {
    if (!counted()) return false;
    if (depth_ == 0) rootIsObject_ = kind == json::value_t::object;
    // For "base":[1,2] the empty array is stored and clears `pending_`, so 1 and 2 are counted but
    // find no member to fill.
    keep(json(kind));
    // The 64th level is still accepted and the 65th refused.
    if (++depth_ > kMaxRequestDepth) {
      return refuse("request nested more than " + std::to_string(kMaxRequestDepth) +
                    " levels deep");
    }
    return true;
  }

  bool close() {
    --depth_;
    return true;
  }

  bool counted() {
    // Containers count as values and keys do not: {"base":1,"tipo":[]} makes 3.
    if (++values_ <= kMaxRequestValues) return true;
    return refuse("request of more than " + std::to_string(kMaxRequestValues) + " JSON values");
  }

  // The value that follows a named member's key; of a member given twice
  // the last stays, as in a parsed document.
  void keep(json value) {
    if (!pending_) return;
    members_[*pending_] = std::move(value);
    pending_.reset();
  }

  bool refuse(std::string why) {
    refusal_ = std::move(why);
    return false;
  }

  json members_ = json::object();
  std::optional<std::string> pending_;
  std::size_t depth_ = 0;
  std::size_t values_ = 0;
  bool rootIsObject_ = false;
  std::string refusal_;
};

// The reference points into `request`, which must outlive it.
const json& requireMember(const json& request, std::string_view member) {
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

json readRequestMembers(std::string_view body) {
  MemberReader reader;
  // Text after the root value is malformed too, as sax_parse is strict by default.
  if (!json::sax_parse(body.begin(), body.end(), &reader)) throw BadRequest(reader.refusal());
  // A body such as 5 parses, but open() does not run for it, so the flag stays false.
  if (!reader.rootIsObject()) throw BadRequest("the request must be a JSON object");
  return reader.takeMembers();
}

std::string requireString(const json& request, std::string_view member) {
  const json& value = requireMember(request, member);
  if (!value.is_string()) throw wrongKind(member, "a string");
  return value.get<std::string>();
}

std::int64_t requireInteger(const json& request, std::string_view member) {
  const json& value = requireMember(request, member);
  // The parser stores 5 as unsigned and -5 as signed, so the upper end needs its own test:
  // 9223372036854775808 fits the unsigned type but is one past the signed maximum.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      throw wrongKind(member, "a 64-bit integer");
    }
    return static_cast<std::int64_t>(number);
  }
  // Negative integers pass here; floats do not, and the parser makes a float of an integer too
  // large for 64 bits.
  if (!value.is_number_integer()) throw wrongKind(member, "an integer");
  return value.get<std::int64_t>();
}

}  // namespace lumedra::service
