#pragma once

// How a database failure reaches the protocol's answers: a database that
// cannot be reached is answered 503, any other failure 500.

#include "core/config.h"

#include <exception>
#include <stdexcept>
#include <string>

namespace lumedra::service {

// The database is down or its connection was lost and could not be made
// again: the request may succeed later.
class DatabaseUnavailable : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The connection was lost after a transaction's COMMIT was sent: the
// database may have taken it or not. Never run again: a save would go on
// record twice.
class CommitOutcomeUnknown : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The database did not answer within the time allowed.
class DatabaseTimeout : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The database answers but would refuse writes (a read-only file or folder,
// a PostgreSQL standby): every save would fail, so a start and --check
// refuse it, and the health check fails.
class DatabaseNotWritable : public ConfigError {
public:
  using ConfigError::ConfigError;
};

// What a failure says, without the statement and its bound values that SOCI
// adds to its what(): the values are a client's text, never for the log.
std::string failureText(const std::exception& error);

}  // namespace lumedra::service
