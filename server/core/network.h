#pragma once

// An IP network in CIDR form, for the configuration's lists of networks:
// "192.168.10.0/24", "2001:db8::/48", or a bare address for one host.

#include <boost/asio/ip/address.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace lumedra::service {

class Network {
public:
  // Nothing unless the text is an address, or an address and a prefix length
  // with no bit set past the prefix ("10.0.0.1/8" is more likely a slip
  // than a wish for 10.0.0.0/8). IPv4-mapped IPv6 networks are read as the
  // IPv4 networks they carry.
  static std::optional<Network> parse(std::string_view text);

  // An IPv4-mapped IPv6 address (::ffff:192.168.1.5, as a dual-stack socket
  // shows an IPv4 peer) is matched as the IPv4 address it carries.
  bool contains(const boost::asio::ip::address& address) const;

  // "192.168.10.0/24"; "10.1.2.3/32" for one host.
  std::string text() const;

  friend bool operator==(const Network&, const Network&) = default;

private:
  Network(const boost::asio::ip::address& base, unsigned prefix) : base_(base), prefix_(prefix) {}

  boost::asio::ip::address base_;
  unsigned prefix_;
};

// The IPv4 address an IPv4-mapped IPv6 address carries; any other address as
// it is.
boost::asio::ip::address unmapped(const boost::asio::ip::address& address);

}  // namespace lumedra::service
