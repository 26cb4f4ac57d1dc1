/*
 * Checks and decodes a header in two steps, around the caller's second read. proxyHeaderRest()
 * judges the fixed 16 bytes and gives the number still to read, or the reason for refusal;
 * readProxyHeader() then takes the complete header and repeats none of those checks, so it must
 * only get bytes whose start has passed.
 */
#include "http/proxy_header.h"

#include "core/network.h"

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/address_v6.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

namespace lumedra::service {
namespace {

namespace ip = boost::asio::ip;

constexpr std::array<std::uint8_t, 12> kSignature = {0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D,
                                                     0x0A, 0x51, 0x55, 0x49, 0x54, 0x0A};
constexpr std::uint8_t kVersion = 0x2;
constexpr std::uint8_t kLocal = 0x0;
constexpr std::uint8_t kProxy = 0x1;
constexpr std::uint8_t kTcpOverIpv4 = 0x11;
constexpr std::uint8_t kTcpOverIpv6 = 0x21;
// Source and destination addresses, then source and destination ports.
constexpr std::size_t kIpv4Addresses = 2 * 4 + 2 * 2;
constexpr std::size_t kIpv6Addresses = 2 * 16 + 2 * 2;

std::string hexByte(std::uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", static_cast<unsigned>(byte));
  return text;
}

// Network byte order, high byte first: 0x01 0xBB gives 1 * 256 + 187 = 443.
unsigned short portAt(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<unsigned short>(bytes[at] << 8 | bytes[at + 1]);
}

}  // namespace

std::variant<std::size_t, std::string> proxyHeaderRest(
    std::span<const std::uint8_t, kProxyHeaderStart> start) {
  if (!std::equal(kSignature.begin(), kSignature.end(), start.begin())) {
    // HAProxy's send-proxy, where send-proxy-v2 was meant.
    if (std::string_view(reinterpret_cast<const char*>(start.data()), 6) == "PROXY ") {
      return std::string("a version 1 (text) PROXY header, not version 2");
    }
    return std::string("no PROXY header signature");
  }
  // One byte holds both: 0x21 is version 2 in the high half and command 1, PROXY, in the low half.
  const std::uint8_t version = start[12] >> 4;
  const std::uint8_t command = start[12] & 0x0F;
  const std::uint8_t family = start[13];
  const std::size_t rest = static_cast<std::size_t>(start[14] << 8 | start[15]);
  if (version != kVersion) return "PROXY header version " + std::to_string(version);
  if (command != kLocal && command != kProxy) {
    return "PROXY header command " + std::to_string(command);
  }
  // Comes before the LOCAL case, so the bound holds for it too: the reader sizes its buffer by the
  // result, and the two length bytes alone could ask for 65535.
  if (kProxyHeaderStart + rest > kProxyHeaderMostBytes) {
    return "PROXY header of " + std::to_string(kProxyHeaderStart + rest) + " bytes, more than " +
           std::to_string(kProxyHeaderMostBytes);
  }
  // LOCAL's family and addresses are to be skipped, whatever they say.
  if (command == kLocal) return rest;
  if (family != kTcpOverIpv4 && family != kTcpOverIpv6) {
    return "PROXY header for family and transport " + hexByte(family) +
           ", not TCP over IPv4 or IPv6";
  }
  const std::size_t needed = family == kTcpOverIpv4 ? kIpv4Addresses : kIpv6Addresses;
  // Only too few is refused: over IPv4, 12 bytes are the addresses alone, and of 20 the last 8 are
  // TLVs that readProxyHeader() does not decode.
  if (rest < needed) {
    return "PROXY header of length " + std::to_string(rest) + ", short of the " +
           std::to_string(needed) + " bytes its addresses take";
  }
  return rest;
}

ProxyHeader readProxyHeader(std::span<const std::uint8_t> header) {
  if ((header[12] & 0x0F) == kLocal) return {};
  const auto addresses = header.subspan(kProxyHeaderStart);
  ip::address source;
  unsigned short port = 0;
  // Any other value here means IPv6, as proxyHeaderRest() let only these two through.
  if (header[13] == kTcpOverIpv4) {
    ip::address_v4::bytes_type bytes;
    std::copy_n(addresses.begin(), bytes.size(), bytes.begin());
    source = ip::address_v4(bytes);
    // Past the 4-byte source and the 4-byte destination address.
    port = portAt(addresses, 8);
  } else {
    ip::address_v6::bytes_type bytes;
    std::copy_n(addresses.begin(), bytes.size(), bytes.begin());
    // A dual-stack balancer shows an IPv4 client as an IPv4-mapped address:
    // it is the same client as when it comes over IPv4.
    source = unmapped(ip::address_v6(bytes));
    // After two addresses of 16 bytes.
    port = portAt(addresses, 32);
  }
  return {{}, ip::tcp::endpoint(source, port)};
}

}  // namespace lumedra::service
