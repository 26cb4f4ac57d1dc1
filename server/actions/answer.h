#pragma once

// What the service answers to one request, whichever step answers it.

#include <string>

namespace lumedra::service {

struct Answer {
  int status = 200;
  std::string body;  // JSON, or empty for the probe
  // The action for the request log: one of the protocol's, or "-" when the
  // request named none of them.
  std::string action = "-";
  // Why a 5xx happened, for the log only: never sent to the client.
  std::string cause;
  // Why a save was refused ("network", "certificate"), for the figures and
  // the log; empty otherwise.
  std::string refusal;
};

}  // namespace lumedra::service
