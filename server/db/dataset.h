#pragma once

// Records loaded into a store in one go: by the CSV import and the demo seed.
// `line` is the CSV line a record came from (0 when it came from elsewhere),
// so that a failed load can name it.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace lumedra::service {

struct Goals {
  std::int64_t base = 0;
  std::int64_t optima = 0;
  std::int64_t ideal = 0;
  friend bool operator==(const Goals&, const Goals&) = default;
};

struct BranchRecord {
  std::string code;
  std::string name;
  Goals goals;
  int line = 0;
};

struct OperatorRecord {
  std::string branch;
  std::string name;
  std::string tipo;  // "Local" or "Foráneo"
  bool active = true;
  int line = 0;
};

struct PointsRecord {
  std::string branch;
  std::string operatorName;
  double reales = 0;
  double faltantes = 0;
  int line = 0;
};

// An operator's points at a past moment (UTC, to the second).
struct HistoryRecord {
  std::string branch;
  std::string operatorName;
  std::chrono::sys_seconds moment;
  double reales = 0;
  double faltantes = 0;
  int line = 0;
};

struct Dataset {
  std::vector<BranchRecord> branches;
  std::vector<OperatorRecord> operators;
  std::vector<PointsRecord> points;
  std::vector<HistoryRecord> history;
};

}  // namespace lumedra::service
