/*
 * Takes SOCI's bare message when the exception is a soci_error, otherwise the exception's own
 * what().
 */
#include "db/database_errors.h"

#include <soci/soci-backend.h>

namespace lumedra::service {

std::string failureText(const std::exception& error) {
  if (const auto* database = dynamic_cast<const soci::soci_error*>(&error)) {
    return database->get_error_message();
  }
  return error.what();
}

}  // namespace lumedra::service
