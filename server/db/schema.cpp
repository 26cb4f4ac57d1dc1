#include "db/schema.h"

#include <soci/soci.h>

#include <array>
#include <string>

namespace lumedra::service {
namespace {

// Written in the SQL that SQLite and PostgreSQL share; BIGINT and DOUBLE
// PRECISION are understood by both.
constexpr std::array kCreateStatements = {
    R"(CREATE TABLE IF NOT EXISTS sucursales (
         codigo      TEXT PRIMARY KEY,
         nombre      TEXT NOT NULL,
         meta_base   BIGINT NOT NULL,
         meta_optima BIGINT NOT NULL,
         meta_ideal  BIGINT NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS operadores (
         sucursal TEXT NOT NULL REFERENCES sucursales (codigo),
         nombre   TEXT NOT NULL,
         tipo     TEXT NOT NULL CHECK (tipo IN ('Local', 'Foráneo')),
         activo   INTEGER NOT NULL DEFAULT 1 CHECK (activo IN (0, 1)),
         PRIMARY KEY (sucursal, nombre)))",
    R"(CREATE TABLE IF NOT EXISTS puntos (
         sucursal         TEXT NOT NULL,
         nombre           TEXT NOT NULL,
         puntos_reales    DOUBLE PRECISION NOT NULL,
         puntos_faltantes DOUBLE PRECISION NOT NULL,
         PRIMARY KEY (sucursal, nombre),
         FOREIGN KEY (sucursal, nombre) REFERENCES operadores (sucursal, nombre)))",
    R"(CREATE INDEX IF NOT EXISTS operadores_activos ON operadores (sucursal, activo, nombre, tipo))",
};

}  // namespace

void createSchema(soci::session& sql) {
  soci::transaction transaction(sql);
  for (const char* statement : kCreateStatements) sql << statement;
  transaction.commit();
}

void prepareConnection(soci::session& sql, Backend backend, const DatabaseTimeouts& timeouts) {
  if (backend == Backend::Postgresql) {
    // libpq prints notices on standard error ("relation already exists" at
    // every start): keep the log to one line per request.
    sql << "SET client_min_messages = WARNING";
    // A statement stuck behind a lock fails instead of holding a worker.
    sql << "SET statement_timeout = " + std::to_string(timeouts.statement.count());
    return;
  }
  // First: the other settings may already wait for another connection's lock.
  sql << "PRAGMA busy_timeout = " + std::to_string(timeouts.busy.count());
  sql << "PRAGMA foreign_keys = ON";
  sql << "PRAGMA journal_mode = WAL";
  // An acknowledged save must survive a crash of the machine, not only of us.
  sql << "PRAGMA synchronous = FULL";
}

}  // namespace lumedra::service
