/*
 * Decides whether a save may go ahead and builds the record of who asked. Either proof is enough:
 * a verified certificate subject is tested first, then the address against the listed networks.
 */
#include "actions/save_permission.h"

#include <algorithm>

namespace lumedra::service {

ChangeOrigin originOf(const Requester& requester, const PeerCertificate& shown) {
  return {unmapped(requester.address).to_string(), shown.subject, requester.port};
}

std::optional<SavePermission::Refusal> SavePermission::refusal(const Requester& requester,
                                                               const PeerCertificate& shown) const {
  if (!shown.subject.empty()) return std::nullopt;
  const bool fromListed =
      std::any_of(networks_.begin(), networks_.end(),
                  [&requester](const Network& network) { return network.contains(requester.address); });
  // Tested before `refused`, so a client on a listed network may save even when its certificate
  // did not verify.
  if (fromListed) return std::nullopt;
  // A manager outside the office whose certificate failed learns why.
  return shown.refused ? Refusal::Certificate : Refusal::Network;
}

const char* refusalName(SavePermission::Refusal refusal) {
  return refusal == SavePermission::Refusal::Network ? "network" : "certificate";
}

}  // namespace lumedra::service
