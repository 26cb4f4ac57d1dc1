// Networks in CIDR form: what the configuration accepts, and which addresses
// each network holds, IPv4-mapped IPv6 addresses as the IPv4 ones they carry.

#include <core/network.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using lumedra::service::Network;

// text goes through Network::parse, and read is what text() must then give. A row so states the
// normal form too: a bare address gains its full prefix, /32 or /128.
struct ParseCase {
  const char* text;
  const char* read;  // nullptr: refused
};

TEST(Network, ReadsAddressesAndPrefixesOnly) {
  const std::vector<ParseCase> cases = {
      {"192.168.10.0/24", "192.168.10.0/24"},
      {"10.1.2.3", "10.1.2.3/32"},
      {"0.0.0.0/0", "0.0.0.0/0"},
      {"2001:db8::/48", "2001:db8::/48"},
      {"::1", "::1/128"},
      {"::/0", "::/0"},
      {"::ffff:192.168.0.0/112", "192.168.0.0/16"},
      {"::ffff:10.1.2.3", "10.1.2.3/32"},
      {"10.0.0.1/8", nullptr},  // bits past the prefix
      {"2001:db8::1/48", nullptr},
      {"10.0.0.0/33", nullptr},
      {"2001:db8::/129", nullptr},
      {"10.0.0.0/", nullptr},
      {"10.0.0.0/08", nullptr},
      {"10.0.0.0/+8", nullptr},
      {"10.0.0.0/8/8", nullptr},
      {"10.0.0.0/ 8", nullptr},
      {" 10.0.0.0/8", nullptr},
      {"10.0.0", nullptr},
      {"010.0.0.0/8", nullptr},
      {"localhost", nullptr},
      {"fe80::1%lo", nullptr},
      {"", nullptr},
  };
  for (const ParseCase& given : cases) {
    const auto network = Network::parse(given.text);
    if (given.read == nullptr) {
      // The streamed text is evaluated only when the expectation fails, so network-> is not
      // reached for a row that was refused as expected.
      EXPECT_FALSE(network) << given.text << " read as " << network->text();
    } else {
      ASSERT_TRUE(network) << given.text;
      EXPECT_EQ(network->text(), given.read) << given.text;
    }
  }
}

struct ContainsCase {
  const char* network;
  const char* address;
  bool contained;
};

TEST(Network, HoldsTheAddressesUnderItsPrefix) {
  const std::vector<ContainsCase> cases = {
      {"192.168.10.0/24", "192.168.10.255", true},
      {"192.168.10.0/24", "192.168.11.0", false},
      {"172.16.0.0/12", "172.31.255.255", true},
      {"172.16.0.0/12", "172.32.0.0", false},
      {"10.1.2.3", "10.1.2.3", true},
      {"10.1.2.3", "10.1.2.4", false},
      {"0.0.0.0/0", "203.0.113.7", true},
      {"0.0.0.0/0", "2001:db8::7", false},
      {"2001:db8::/48", "2001:db8:0:ffff::1", true},
      {"2001:db8::/48", "2001:db8:1::1", false},
      {"fc00::/7", "fdff::1", true},
      {"fc00::/7", "fe00::1", false},
      {"::1", "::1", true},
      {"127.0.0.0/8", "::1", false},
      {"192.168.1.0/24", "::ffff:192.168.1.5", true},
      {"192.168.1.0/24", "::ffff:192.168.2.5", false},
      {"::ffff:192.168.0.0/112", "192.168.7.7", true},
      {"::/0", "::1", true},
  };
  for (const ContainsCase& given : cases) {
    const auto network = Network::parse(given.network);
    // Stops the test here, since the next line dereferences the network.
    ASSERT_TRUE(network) << given.network;
    EXPECT_EQ(network->contains(boost::asio::ip::make_address(given.address)), given.contained)
        << given.network << " " << given.address;
  }
}

}  // namespace
