#pragma once

// The points history's lookup, prepared once per connection like the points
// query: for each operator that consultaPuntos lists, the puntos_reales of
// its latest history row within a window of time. Each operator costs one
// seek on the history's key (branch, operator, moment), never a scan.

#include <soci/statement.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace soci {
class session;
}

namespace lumedra::service {

// The rows at or after `from` and before `until`.
struct HistoryWindow {
  std::chrono::sys_seconds from;
  std::chrono::sys_seconds until;
};

// The statement, for the plans the tests and the benchmark look at.
std::string historyLookupSql(bool oneType);

class HistoryQuery {
public:
  explicit HistoryQuery(soci::session& sql);
  HistoryQuery(const HistoryQuery&) = delete;
  HistoryQuery& operator=(const HistoryQuery&) = delete;

  // In the order of PointsQuery::run for the same branch and type; nothing
  // for an operator without a row in the window.
  std::vector<std::optional<double>> latest(const std::string& branch, const std::string& tipo,
                                            const HistoryWindow& window);

private:
  // The statements read their values from here and write each row here.
  std::string branch_;
  std::string tipo_;
  std::string from_;
  std::string until_;
  double reales_ = 0;
  soci::indicator found_ = soci::i_null;
  soci::statement everyType_;
  soci::statement oneType_;
};

}  // namespace lumedra::service
