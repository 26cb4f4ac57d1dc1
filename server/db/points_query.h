#pragma once

// The points query, the service's busiest, prepared once per connection and
// run again with new values: SQLite and PostgreSQL then skip parsing and
// planning it on every request. One instance belongs to one connection and is
// used by one thread at a time.

#include <soci/statement.h>

#include <string>
#include <vector>

namespace soci {
class session;
}

namespace lumedra::service {

struct OperatorPoints {
  std::string name;
  double reales = 0;
  double faltantes = 0;
};

class PointsQuery {
public:
  explicit PointsQuery(soci::session& sql);
  PointsQuery(const PointsQuery&) = delete;
  PointsQuery& operator=(const PointsQuery&) = delete;

  // Active operators of the branch, by name; tipo "Todos" selects every type.
  std::vector<OperatorPoints> run(const std::string& branch, const std::string& tipo);

private:
  // The statements read their values from here and write each row here.
  std::string branch_;
  std::string tipo_;
  OperatorPoints row_;
  soci::statement everyType_;
  soci::statement oneType_;
};

}  // namespace lumedra::service
