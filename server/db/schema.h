#pragma once

// The database schema in numbered steps. Each database records the step it
// is at: SQLite in PRAGMA user_version, PostgreSQL in the one-row table
// lumedra_schema. A start applies the steps still missing, in order, each in
// a transaction of its own; several instances starting on one PostgreSQL
// database at once take turns under an advisory lock, so each step runs once.
// A database at a step this release does not know is refused: it was
// written by a newer release, and guessing could lose its data.

#include "core/config.h"
#include "db/database_timeouts.h"

#include <string>

namespace soci {
class session;
}

namespace lumedra::service {

// The schema this release writes and reads.
inline constexpr int kSchemaVersion = 3;
// The step that made the record of goal changes: an older database has none.
inline constexpr int kGoalChangesStep = 2;
// The step that made the points history.
inline constexpr int kHistoryStep = 3;

// A start on a database of a newer release: the service refuses it.
class SchemaTooNew : public ConfigError {
public:
  using ConfigError::ConfigError;
};

// The step the database is at: 0 for an empty database, 1 for one made
// before the steps were numbered. Throws SchemaTooNew naming `name` past
// kSchemaVersion.
int schemaVersion(soci::session& sql, Backend backend, const std::string& name);
// Applies every missing step; logs each as "schema N → M".
void migrateSchema(soci::session& sql, Backend backend, const std::string& name);

// Per-connection settings: the busy time-out and foreign keys on SQLite, and
// for a connection that writes the WAL journal and full sync; no notices and
// the statement time-out on PostgreSQL, where a connection that only reads
// gets a read-only session. A read-only connection changes nothing: on
// SQLite the journal mode alone would rewrite the file's header.
void prepareConnection(soci::session& sql, Backend backend, const DatabaseTimeouts& timeouts,
                       bool readOnly);

}  // namespace lumedra::service
