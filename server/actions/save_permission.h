#pragma once

// Who may save goals: a client from one of the listed networks, or one that
// showed a client certificate the service trusts. Reading is open to all.

#include "core/network.h"
#include "db/goal_changes.h"

#include <boost/asio/ip/address.hpp>

#include <optional>
#include <string>
#include <vector>

namespace lumedra::service {

// The client of one request, as the front knows it.
struct Requester {
  // From the PROXY header where the port takes one, else the connection's.
  boost::asio::ip::address address;
  int port = 0;  // the service's port the request came to
  // The subject of a client certificate that verified and is not revoked;
  // empty without one.
  std::string certificate;
  // A certificate was shown that did not verify or is revoked.
  bool certificateRefused = false;
};

ChangeOrigin originOf(const Requester& requester);

class SavePermission {
public:
  enum class Refusal { Network, Certificate };

  explicit SavePermission(std::vector<Network> networks) : networks_(std::move(networks)) {}

  // Nothing when the requester may save.
  std::optional<Refusal> refusal(const Requester& requester) const;

private:
  std::vector<Network> networks_;
};

// "network" or "certificate", for the metrics and the log.
const char* refusalName(SavePermission::Refusal refusal);

}  // namespace lumedra::service
