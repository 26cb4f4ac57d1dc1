// Who may save goals, as a table: networks, IPv4-mapped addresses, trusted
// and refused client certificates.

#include <actions/save_permission.h>
#include <core/config.h>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using namespace lumedra::service;
using Refusal = SavePermission::Refusal;

// Runs a table of requesters through the save decision: each row builds a permission from its
// networks, a requester from its address and a certificate from its last two inputs, then compares
// the refusal with the expected one. A listed network or a trusted certificate is enough by
// itself. A second test checks that the origin kept for the record shows a mapped address in its
// IPv4 form.
struct PermissionCase {
  const char* name;
  std::vector<Network> networks;
  const char* address;
  const char* certificate;
  // Set when a certificate was shown but not accepted; the certificate text is then empty, as it
  // is when none was shown, and this flag alone separates the two.
  bool certificateRefused;
  // Empty means the save is allowed; otherwise it holds the reason for the refusal.
  std::optional<Refusal> expected;
};

// The parse result is dereferenced unchecked, so pass only well-formed network literals.
Network net(const char* text) { return *Network::parse(text); }

TEST(SavePermission, DecidesByNetworkOrTrustedCertificate) {
  const std::vector<Network> office = {net("192.168.10.0/24"), net("2001:db8::/48")};
  const std::vector<PermissionCase> cases = {
      {"listed_ipv4", office, "192.168.10.7", "", false, std::nullopt},
      {"listed_ipv6", office, "2001:db8::5", "", false, std::nullopt},
      {"mapped_ipv4_is_matched_as_ipv4", office, "::ffff:192.168.10.7", "", false, std::nullopt},
      {"outside", office, "203.0.113.7", "", false, Refusal::Network},
      {"next_network", office, "192.168.11.1", "", false, Refusal::Network},
      {"trusted_certificate_anywhere", office, "203.0.113.7", "CN=Ana", false, std::nullopt},
      {"refused_certificate_outside", office, "203.0.113.7", "", true, Refusal::Certificate},
      {"refused_certificate_inside", office, "192.168.10.7", "", true, std::nullopt},
      {"no_network_listed", {}, "127.0.0.1", "", false, Refusal::Network},
      {"no_network_but_certificate", {}, "127.0.0.1", "CN=Ana", false, std::nullopt},
      {"default_loopback", defaultSaveNetworks(), "127.0.0.2", "", false, std::nullopt},
      {"default_ipv6_loopback", defaultSaveNetworks(), "::1", "", false, std::nullopt},
      {"default_private", defaultSaveNetworks(), "172.31.255.1", "", false, std::nullopt},
      {"default_unique_local", defaultSaveNetworks(), "fd12::1", "", false, std::nullopt},
      {"default_public", defaultSaveNetworks(), "172.32.0.1", "", false, Refusal::Network},
      {"default_public_ipv6", defaultSaveNetworks(), "2001:db8::1", "", false, Refusal::Network},
  };
  for (const PermissionCase& tried : cases) {
    const SavePermission permission(tried.networks);
    Requester requester;
    requester.address = boost::asio::ip::make_address(tried.address);
    const PeerCertificate shown{tried.certificate, tried.certificateRefused};
    EXPECT_EQ(permission.refusal(requester, shown), tried.expected) << tried.name;
  }
}

TEST(SavePermission, TheRecordNamesAMappedAddressAsIpv4) {
  Requester requester;
  requester.address = boost::asio::ip::make_address("::ffff:192.168.10.7");
  requester.port = 8443;
  const ChangeOrigin origin = originOf(requester, {"CN=Ana", false});
  EXPECT_EQ(origin.client, "192.168.10.7");
  EXPECT_EQ(origin.certificate, "CN=Ana");
  EXPECT_EQ(origin.port, 8443);
}

}  // namespace
