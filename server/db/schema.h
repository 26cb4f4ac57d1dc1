#pragma once

// The database schema, created at start when missing (idempotent).

#include "config.h"

namespace soci {
class session;
}

namespace lumedra::service {

void createSchema(soci::session& sql);

// Per-connection settings: foreign keys, WAL journal and full sync on SQLite;
// no notices on PostgreSQL.
void prepareConnection(soci::session& sql, Backend backend);

}  // namespace lumedra::service
