/*
 * Prepares the lookup twice, with and without the type condition, over one set of member
 * variables. latest() fills those members, runs the statement that fits and copies each row out.
 * Since both statements share the members, calls on one object must not overlap.
 */
#include "db/history_query.h"

#include "core/utc_time.h"

#include "protocol/protocol.h"

#include <soci/soci.h>

namespace lumedra::service {

// The operators as the points query selects and orders them; the scalar
// subquery walks the key backwards from the window's end.
std::string historyLookupSql(bool oneType) {
  // As a scalar subquery, an operator without history yields NULL instead of dropping out, which
  // keeps the result in step with the operator list.
  return std::string(
             "SELECT (SELECT h.puntos_reales FROM historial h "
             "WHERE h.sucursal = o.sucursal AND h.nombre = o.nombre "
             "AND h.momento >= :desde AND h.momento < :hasta "
             "ORDER BY h.momento DESC LIMIT 1) "
             "FROM operadores o WHERE o.sucursal = :sucursal AND o.activo = 1 ") +
         (oneType ? "AND o.tipo = :tipo " : "") + "ORDER BY o.nombre";
}

// SOCI keeps references to the bound members, so they are declared before the statements and later
// values are assigned into them, not bound anew.
HistoryQuery::HistoryQuery(soci::session& sql)
    : everyType_((sql.prepare << historyLookupSql(false), soci::into(reales_, found_),
                  soci::use(from_, "desde"), soci::use(until_, "hasta"),
                  soci::use(branch_, "sucursal"))),
      oneType_((sql.prepare << historyLookupSql(true), soci::into(reales_, found_),
                soci::use(from_, "desde"), soci::use(until_, "hasta"),
                soci::use(branch_, "sucursal"), soci::use(tipo_, "tipo"))) {}

std::vector<std::optional<double>> HistoryQuery::latest(const std::string& branch,
                                                        const std::string& tipo,
                                                        const HistoryWindow& window) {
  branch_ = branch;
  tipo_ = tipo;
  from_ = utcSecondText(window.from);
  until_ = utcSecondText(window.until);
  soci::statement& query = tipo == protocol::tipo::kTodos ? everyType_ : oneType_;
  query.execute();
  std::vector<std::optional<double>> result;
  while (query.fetch()) {
    // On a NULL row reales_ may still hold an earlier operator's value, so the indicator decides:
    // 12.5 followed by NULL gives 12.5 and nullopt.
    result.push_back(found_ == soci::i_ok ? std::optional(reales_) : std::nullopt);
  }
  return result;
}

}  // namespace lumedra::service
