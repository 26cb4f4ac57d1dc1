#pragma once

// Who may save goals: a client from one of the listed networks, or one that
// showed a client certificate the service trusts. Reading is open to all.

#include "core/network.h"
#include "db/goal_changes.h"

#include <boost/asio/ip/address.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumedra::service {

// A client certificate's verdict.
struct PeerCertificate {
  // Its subject in RFC 2253 form, UTF-8 unescaped; empty when none verified.
  std::string subject;
  // One was shown that did not verify: unknown CA, revoked, expired, not
  // for clients.
  bool refused = false;
};

// The client of one request, as the front knows it.
struct Requester {
  // From the PROXY header where the port takes one, else the connection's.
  boost::asio::ip::address address;
  int port = 0;  // the service's port the request came to
  // The connection's client certificate judged against the CA and CRL in
  // force when called, so that a CRL read again reaches connections already
  // open. Called for saves only, which alone pay for it; none (the handler
  // alone, in tests and benchmarks) stands for no certificate.
  std::function<PeerCertificate()> certificate;
};

ChangeOrigin originOf(const Requester& requester, const PeerCertificate& shown);

class SavePermission {
public:
  enum class Refusal { Network, Certificate };

  explicit SavePermission(std::vector<Network> networks) : networks_(std::move(networks)) {}

  // Nothing when the requester, showing `shown`, may save.
  std::optional<Refusal> refusal(const Requester& requester, const PeerCertificate& shown) const;

private:
  std::vector<Network> networks_;
};

// "network" or "certificate", for the metrics and the log.
const char* refusalName(SavePermission::Refusal refusal);

}  // namespace lumedra::service
