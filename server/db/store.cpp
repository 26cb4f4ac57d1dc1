#include "db/store.h"

#include "db/schema.h"

#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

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
constexpr const char* kUpsertPoints =
    "INSERT INTO puntos (sucursal, nombre, puntos_reales, puntos_faltantes) "
    "VALUES (:sucursal, :nombre, :reales, :faltantes) "
    "ON CONFLICT (sucursal, nombre) DO UPDATE SET puntos_reales = excluded.puntos_reales, "
    "puntos_faltantes = excluded.puntos_faltantes";

// A connection of the pool, by its position, for as long as this lives.
class ConnectionLease {
public:
  explicit ConnectionLease(soci::connection_pool& pool) : pool_(pool), position_(pool.lease()) {}
  ~ConnectionLease() { pool_.give_back(position_); }
  ConnectionLease(const ConnectionLease&) = delete;
  ConnectionLease& operator=(const ConnectionLease&) = delete;

  std::size_t position() const { return position_; }

private:
  soci::connection_pool& pool_;
  std::size_t position_;
};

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
  for (std::size_t i = 0; i < config.poolSize; ++i) {
    soci::session& sql = pool_.at(i);
    sql.open(factoryFor(config.backend), connection);
    prepareConnection(sql, config.backend);
  }
  {
    soci::session sql(pool_);
    createSchema(sql);
  }
  for (std::size_t i = 0; i < config.poolSize; ++i) {
    pointsQueries_.push_back(std::make_unique<PointsQuery>(pool_.at(i)));
  }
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
  const ConnectionLease lease(pool_);
  return pointsQueries_[lease.position()]->run(branch, tipo);
}

std::optional<Goals> Store::goals(const std::string& branch) {
  soci::session sql(pool_);
  Goals goals;
  sql << "SELECT meta_base, meta_optima, meta_ideal FROM sucursales WHERE codigo = :codigo",
      soci::into(goals.base), soci::into(goals.optima), soci::into(goals.ideal),
      soci::use(branch);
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
