// What a client's connections are counted by, as a table: an IPv4 address
// alone, also when IPv4-mapped; an IPv6 address by its /64.

#include "http/client_connections.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using lumedra::service::ClientConnections;
using lumedra::service::countedClientName;

// Checks the name a client's connections are counted under, then the limit that name shares. The
// first test feeds addresses to countedClientName; the second holds the slots that
// ClientConnections::admit hands out, since a slot keeps its place for as long as it lives.
struct CountedCase {
  const char* address;
  const char* counted;
};

TEST(ClientConnections, CountsIpv4ByAddressAndIpv6BySlash64) {
  const std::vector<CountedCase> cases = {
      {"192.0.2.7", "192.0.2.7"},
      {"::ffff:192.0.2.7", "192.0.2.7"},
      {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
      {"2001:db8:1:2:ffff:ffff:ffff:ffff", "2001:db8:1:2::/64"},
      {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
      {"::1", "::/64"},
  };
  for (const CountedCase& c : cases) {
    EXPECT_EQ(countedClientName(boost::asio::ip::make_address(c.address)), c.counted)
        << c.address;
  }
}

TEST(ClientConnections, AddressesCountedAlikeShareOneLimit) {
  // Two places per counted name, not in total: four slots are held at once further down, two for
  // the /64 and two for the IPv4 client.
  ClientConnections open(2);
  const auto at = [](const char* address) { return boost::asio::ip::make_address(address); };
  std::vector<ClientConnections::Slot> held;
  held.push_back(*open.admit(at("2001:db8:1:2::1")));
  held.push_back(*open.admit(at("2001:db8:1:2::2")));
  EXPECT_FALSE(open.admit(at("2001:db8:1:2::3"))) << "the same /64";
  EXPECT_TRUE(open.admit(at("2001:db8:1:3::1"))) << "the next /64";
  held.push_back(*open.admit(at("192.0.2.7")));
  held.push_back(*open.admit(at("::ffff:192.0.2.7")));
  EXPECT_FALSE(open.admit(at("192.0.2.7"))) << "mapped or not, one IPv4 client";
  held.pop_back();
  EXPECT_TRUE(open.admit(at("192.0.2.7"))) << "a place given back";
}

}  // namespace
