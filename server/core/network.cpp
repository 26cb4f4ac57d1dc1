/*
 * Reads CIDR text into a base address and a prefix length, and tests addresses by comparing their
 * leading bits with the base. Parsing turns IPv4-mapped IPv6 networks into IPv4 ones, and matching
 * does the same to the address it is given, so both sides meet in one form. IPv4 and IPv6 never
 * match each other: ::/0 holds no IPv4 address.
 */
#include "core/network.h"

#include <algorithm>
#include <charconv>
#include <span>

namespace lumedra::service {
namespace {

namespace ip = boost::asio::ip;

// An IPv4 address is the last 32 bits of its mapped IPv6 form.
constexpr unsigned kMappedPrefix = 96;

// The span borrows the array. Callers below pass temporaries, which live to the end of the full
// expression, so the span must not be kept beyond it.
std::span<const unsigned char> bytesOf(const ip::address_v4::bytes_type& bytes) { return bytes; }
std::span<const unsigned char> bytesOf(const ip::address_v6::bytes_type& bytes) { return bytes; }

// Whether the first `prefix` bits of both are the same.
bool samePrefix(std::span<const unsigned char> a, std::span<const unsigned char> b,
                unsigned prefix) {
  const std::size_t whole = prefix / 8;
  if (!std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(whole), b.begin())) {
    return false;
  }
  const unsigned rest = prefix % 8;
  // A full-length prefix (/32 or /128) has to end here: a[whole] would lie past the last byte.
  if (rest == 0) return true;
  // For /20, two whole bytes are compared above and the third under the mask 0xF0; the cast drops
  // the bits shifted out of the byte.
  const auto mask = static_cast<unsigned char>(0xff << (8 - rest));
  return (a[whole] & mask) == (b[whole] & mask);
}

bool noBitsPast(std::span<const unsigned char> bytes, unsigned prefix) {
  for (std::size_t bit = prefix; bit < bytes.size() * 8; ++bit) {
    // Bit 0 is the highest bit of the first byte, the order in which a prefix counts.
    if ((bytes[bit / 8] >> (7 - bit % 8)) & 1) return false;
  }
  return true;
}

std::optional<unsigned> prefixLength(std::string_view text, unsigned most) {
  unsigned value = 0;
  // Digits only: no sign, no blanks, and no run of zeros to hide a typo.
  if (text.empty() || text.size() > 3 || (text.size() > 1 && text.front() == '0')) {
    return std::nullopt;
  }
  // Three digits cannot overflow. Parsing stops at the first character that is no digit, so "2a"
  // fails the check of the end.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > most) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

ip::address unmapped(const ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return ip::make_address_v4(ip::v4_mapped, address.to_v6());
  }
  return address;
}

std::optional<Network> Network::parse(std::string_view text) {
  const auto slash = text.find('/');
  const std::string addressText(text.substr(0, slash));
  boost::system::error_code error;
  const ip::address address = ip::make_address(addressText, error);
  // A scope ("fe80::1%eth0") names an interface, not a network.
  if (error || addressText.find('%') != std::string::npos) return std::nullopt;
  const unsigned most = address.is_v4() ? 32 : 128;
  std::optional<unsigned> prefix = most;
  if (slash != std::string_view::npos) prefix = prefixLength(text.substr(slash + 1), most);
  if (!prefix) return std::nullopt;
  const bool clean = address.is_v4() ? noBitsPast(bytesOf(address.to_v4().to_bytes()), *prefix)
                                     : noBitsPast(bytesOf(address.to_v6().to_bytes()), *prefix);
  if (!clean) return std::nullopt;
  if (address.is_v6() && address.to_v6().is_v4_mapped() && *prefix >= kMappedPrefix) {
    return Network(unmapped(address), *prefix - kMappedPrefix);
  }
  return Network(address, *prefix);
}

bool Network::contains(const ip::address& address) const {
  const ip::address candidate = unmapped(address);
  if (candidate.is_v4() != base_.is_v4()) return false;
  if (base_.is_v4()) {
    return samePrefix(bytesOf(base_.to_v4().to_bytes()), bytesOf(candidate.to_v4().to_bytes()),
                      prefix_);
  }
  // An address's scope, the interface it came in on, takes no part.
  return samePrefix(bytesOf(base_.to_v6().to_bytes()), bytesOf(candidate.to_v6().to_bytes()),
                    prefix_);
}

std::string Network::text() const { return base_.to_string() + "/" + std::to_string(prefix_); }

}  // namespace lumedra::service
