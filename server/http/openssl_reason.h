#pragma once

// OpenSSL's reason for the last failure, taken off its error queue.

#include <string>

namespace lumedra::service {

// "unknown reason" when the queue is empty; the queue is left empty.
std::string openSslReason();

}  // namespace lumedra::service
