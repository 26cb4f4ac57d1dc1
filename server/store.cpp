/*
 * Keeps branches, operators, points and goals in SQLite or PostgreSQL through a pool of SOCI
 * sessions. The constructor opens the connections and creates the schema; after that each method
 * leases a session from the pool and gives it back when it returns. Reads bind local variables
 * that every fetch overwrites, then copy them out. Writes run in a transaction that rolls back
 * unless commit() is reached, so a failed load leaves nothing behind.
 */
#include "store.h"

#include "schema.h"

#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <backend/protocol.h>

namespace lumedra::service {
namespace {

const soci::backend_factory& factoryFor(Backend backend) {
  return backend == Backend::Sqlite ? *soci::factory_sqlite3() : *soci::factory_postgresql();
}

// The upserts share one syntax in SQLite (3.24+) and PostgreSQL (9.5+).
constexpr const char* kUpsertBranch =
    "INSERT INTO sucursales (codigo, nombre, meta_base, meta_optima, meta_ideal) "
    "VALUES (:codigo, :nombre, :base, :optima, :ideal) "
    "ON CONFLICT (codigo) DO UPDATE SET nombre = excluded.nombre, "
    "meta_base = excluded.meta_base, meta_optima = excluded.meta_optima, "
    "meta_ideal = excluded.meta_ideal";
constexpr const char* kUpsertOperator =
    "INSERT INTO operadores (sucursal, nombre, tipo, activo) "
    "VALUES (:sucursal, :nombre, :tipo, :activo) "
    "ON CONFLICT (sucursal, nombre) DO UPDATE SET tipo = excluded.tipo, activo = excluded.activo";
// The new values replace the stored ones, they are not added: 40 points loaded over 25 leave 40.
constexpr const char* kUpsertPoints =
    "INSERT INTO puntos (sucursal, nombre, puntos_reales, puntos_faltantes) "
    "VALUES (:sucursal, :nombre, :reales, :faltantes) "
    "ON CONFLICT (sucursal, nombre) DO UPDATE SET puntos_reales = excluded.puntos_reales, "
    "puntos_faltantes = excluded.puntos_faltantes";

// The left join keeps active operators that have no points row, and COALESCE shows them with 0 and
// 0. The trailing space lets points() append further clauses.
constexpr const char* kSelectPoints =
    "SELECT o.nombre, COALESCE(p.puntos_reales, 0), COALESCE(p.puntos_faltantes, 0) "
    "FROM operadores o LEFT JOIN puntos p ON p.sucursal = o.sucursal AND p.nombre = o.nombre "
    "WHERE o.sucursal = :sucursal AND o.activo = 1 ";

// Runs `write` for one record and names the record's line when it fails.
template <typename Record, typename Write>
void loadRecord(const Record& record, const char* kind, Write&& write) {
  try {
    write();
  } catch (const soci::soci_error& error) {
    const std::string where = record.line > 0 ? "line " + std::to_string(record.line) + ": " : "";
    throw LoadError(where + kind + " refused by the database: " + error.get_error_message());
  }
}

}  // namespace

Store::Store(const DatabaseConfig& config) : pool_(config.poolSize) {
  const std::string connection = connectionString(config);
  // Every pooled session must be open before any is leased, since a lease may return whichever one
  // is free. The settings of prepareConnection are applied to each connection in turn.
  for (std::size_t i = 0; i < config.poolSize; ++i) {
    soci::session& sql = pool_.at(i);
    sql.open(factoryFor(config.backend), connection);
    prepareConnection(sql, config.backend);
  }
  soci::session sql(pool_);
  createSchema(sql);
}

std::vector<Branch> Store::branches() {
  soci::session sql(pool_);
  Branch row;
  soci::statement query = (sql.prepare << "SELECT codigo, nombre FROM sucursales ORDER BY codigo",
                           soci::into(row.code), soci::into(row.name));
  query.execute();
  std::vector<Branch> result;
  while (query.fetch()) result.push_back(row);
  return result;
}

bool Store::hasBranch(const std::string& code) {
  soci::session sql(pool_);
  int count = 0;
  sql << "SELECT COUNT(*) FROM sucursales WHERE codigo = :codigo", soci::into(count),
      soci::use(code);
  return count > 0;
}

std::vector<OperatorPoints> Store::points(const std::string& branch, const std::string& tipo) {
  soci::session sql(pool_);
  OperatorPoints row;
  // The kTodos value means no filter: the tipo clause and its bound value are left out together,
  // because a placeholder and its value must match.
  const bool everyType = tipo == protocol::tipo::kTodos;
  const std::string text = std::string(kSelectPoints) +
                           (everyType ? "" : "AND o.tipo = :tipo ") + "ORDER BY o.nombre";
  soci::statement query(sql);
  // The result columns bind by position, so these three follow the column order of kSelectPoints;
  // the parameters bind by name. All are registered before define_and_bind().
  query.exchange(soci::into(row.name));
  query.exchange(soci::into(row.reales));
  query.exchange(soci::into(row.faltantes));
  query.exchange(soci::use(branch, "sucursal"));
  if (!everyType) query.exchange(soci::use(tipo, "tipo"));
  query.alloc();
  query.prepare(text);
  query.define_and_bind();
  query.execute();
  std::vector<OperatorPoints> result;
  while (query.fetch()) result.push_back(row);
  return result;
}

std::optional<Goals> Store::goals(const std::string& branch) {
  soci::session sql(pool_);
  Goals goals;
  sql << "SELECT meta_base, meta_optima, meta_ideal FROM sucursales WHERE codigo = :codigo",
      soci::into(goals.base), soci::into(goals.optima), soci::into(goals.ideal),
      soci::use(branch);
  // No row means an unknown branch, which the caller can thus tell from a branch whose goals are
  // 0.
  if (!sql.got_data()) return std::nullopt;
  return goals;
}

bool Store::saveGoals(const std::string& branch, const Goals& goals) {
  soci::session sql(pool_);
  soci::transaction transaction(sql);
  soci::statement update =
      (sql.prepare << "UPDATE sucursales SET meta_base = :base, meta_optima = :optima, "
                      "meta_ideal = :ideal WHERE codigo = :codigo",
       soci::use(goals.base), soci::use(goals.optima), soci::use(goals.ideal), soci::use(branch));
  update.execute(true);
  // The count is of rows matched, not rows changed, so saving the same goals again still returns
  // true. Zero means no such branch, and the transaction rolls back on return.
  if (update.get_affected_rows() == 0) return false;
  transaction.commit();
  return true;
}

bool Store::isEmpty() {
  soci::session sql(pool_);
  int count = 0;
  sql << "SELECT COUNT(*) FROM sucursales", soci::into(count);
  return count == 0;
}

// One transaction spans all three loops: a LoadError from any record undoes the earlier ones too.
// Rows missing from the dataset are left as they are, and a repeated key takes the later record's
// values.
void Store::load(const Dataset& dataset) {
  soci::session sql(pool_);
  soci::transaction transaction(sql);
  for (const BranchRecord& branch : dataset.branches) {
    loadRecord(branch, "branch", [&] {
      sql << kUpsertBranch, soci::use(branch.code), soci::use(branch.name),
          soci::use(branch.goals.base), soci::use(branch.goals.optima),
          soci::use(branch.goals.ideal);
    });
  }
  for (const OperatorRecord& op : dataset.operators) {
    // Stored as 1 or 0, the form the activo = 1 test in kSelectPoints expects.
    const int active = op.active ? 1 : 0;
    loadRecord(op, "operator", [&] {
      sql << kUpsertOperator, soci::use(op.branch), soci::use(op.name), soci::use(op.tipo),
          soci::use(active);
    });
  }
  for (const PointsRecord& points : dataset.points) {
    loadRecord(points, "points", [&] {
      sql << kUpsertPoints, soci::use(points.branch), soci::use(points.operatorName),
          soci::use(points.reales), soci::use(points.faltantes);
    });
  }
  transaction.commit();
}

}  // namespace lumedra::service
