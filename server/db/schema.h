#pragma once

// The database schema, created at start when missing (idempotent).

#include "core/config.h"
#include "db/database_timeouts.h"

namespace soci {
class session;
}

namespace lumedra::service {

void createSchema(soci::session& sql);

// Per-connection settings: foreign keys, WAL journal, full sync and the busy
// time-out on SQLite; no notices and the statement time-out on PostgreSQL.
void prepareConnection(soci::session& sql, Backend backend, const DatabaseTimeouts& timeouts);

}  // namespace lumedra::service
