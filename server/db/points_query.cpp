/*
 * Runs one of two prepared statements that read branch_ and tipo_ and write each row into row_.
 * run() sets the inputs before executing and copies row_ after each fetch, because the next fetch
 * overwrites it.
 */
#include "db/points_query.h"

#include "protocol/protocol.h"

#include <soci/soci.h>

namespace lumedra::service {
namespace {

// The LEFT JOIN keeps active operators that have no puntos row, and COALESCE gives them 0 and 0;
// SOCI would throw on a NULL fetched without an indicator.
constexpr const char* kSelectPoints =
    "SELECT o.nombre, COALESCE(p.puntos_reales, 0), COALESCE(p.puntos_faltantes, 0) "
    "FROM operadores o LEFT JOIN puntos p ON p.sucursal = o.sucursal AND p.nombre = o.nombre "
    "WHERE o.sucursal = :sucursal AND o.activo = 1 ";

}  // namespace

PointsQuery::PointsQuery(soci::session& sql)
    : everyType_((sql.prepare << std::string(kSelectPoints) + "ORDER BY o.nombre",
                  soci::into(row_.name), soci::into(row_.reales), soci::into(row_.faltantes),
                  soci::use(branch_, "sucursal"))),
      oneType_((sql.prepare << std::string(kSelectPoints) + "AND o.tipo = :tipo ORDER BY o.nombre",
                soci::into(row_.name), soci::into(row_.reales), soci::into(row_.faltantes),
                soci::use(branch_, "sucursal"), soci::use(tipo_, "tipo"))) {}

std::vector<OperatorPoints> PointsQuery::run(const std::string& branch, const std::string& tipo) {
  branch_ = branch;
  tipo_ = tipo;
  // Only oneType_ binds tipo_, so kTodos selects the statement without a type condition.
  soci::statement& query = tipo == protocol::tipo::kTodos ? everyType_ : oneType_;
  query.execute();
  std::vector<OperatorPoints> result;
  while (query.fetch()) result.push_back(row_);
  return result;
}

}  // namespace lumedra::service
