/*
 * Takes the oldest queued error, then empties the queue so that leftovers cannot pass for a later
 * failure's reason.
 */
#include "http/openssl_reason.h"

#include <openssl/err.h>

namespace lumedra::service {

std::string openSslReason() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown reason";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

}  // namespace lumedra::service
