// The service's work per request without HTTP and TLS: the points query of
// the demo's largest branch (24 operators) on SQLite, alone and with the
// request's parsing and the answer's JSON around it; then consultaHistorial
// beside consultaPuntos for a branch of 1,000 operators with two years of
// daily history rows.

#include <actions/databases.h>
#include <actions/request_handler.h>
#include <core/utc_time.h>
#include <db/demo_data.h>

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>

#include <soci/soci.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

using namespace lumedra::service;

constexpr const char* kDbHost = "localhost,1433";
constexpr const char* kRequest =
    R"({"db_host":"localhost,1433","action":"consultaPuntos","sucursal":"35","tipo":"Todos"})";

// The demo database in a folder of its own, removed at exit.
class DemoDatabase {
public:
  DemoDatabase()
      : folder_(std::filesystem::temp_directory_path() /
                ("lumedra-handler-bench-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(folder_);
    DatabaseConfig config;
    config.target = (folder_ / "demo.db").string();
    databases_.add(kDbHost, std::make_unique<Store>(config, kDbHost, DatabaseTimeouts{},
                                                    demoDataset()));
  }
  ~DemoDatabase() { std::filesystem::remove_all(folder_); }

  const Databases& databases() const { return databases_; }
  Store& store() const { return *databases_.find(kDbHost)->store; }

private:
  std::filesystem::path folder_;
  // Runs nothing: requests are handled here, not queued.
  boost::asio::io_context io_;
  Databases databases_{io_.get_executor()};
};

const DemoDatabase& demo() {
  static const DemoDatabase database;
  return database;
}

void pointsQuery(benchmark::State& state) {
  Store& store = demo().store();
  for (auto _ : state) benchmark::DoNotOptimize(store.points("35", "Todos"));
}
BENCHMARK(pointsQuery);

void wholeRequest(benchmark::State& state) {
  const Databases& databases = demo().databases();
  for (auto _ : state) {
    const Answer answer = handleRequest(kRequest, databases);
    if (answer.status != 200) state.SkipWithError("not answered with 200");
    benchmark::DoNotOptimize(answer.body.data());
  }
}
BENCHMARK(wholeRequest);

constexpr int kOperators = 1000;
constexpr int kDays = 730;
// The clock stands at the last day's noon in Mexico City.
constexpr const char* kHistoryNow = "2026-12-18T18:00:00Z";

// Branch 900: 1,000 operators, each with a row a day for two years.
Dataset largeBranch() {
  Dataset data;
  data.branches = {{"900", "Grande", {150, 300, 450}, 0}};
  const auto now = std::chrono::floor<std::chrono::seconds>(*parseTime(kHistoryNow));
  for (int i = 0; i < kOperators; ++i) {
    const std::string name = "Operador " + std::to_string(10000 + i);
    data.operators.push_back({"900", name, i % 2 == 0 ? "Local" : "Foráneo", true, 0});
    data.points.push_back({"900", name, 100.0 + i, 50, 0});
    for (int day = 1; day <= kDays; ++day) {
      data.history.push_back(
          {"900", name, now - std::chrono::days(day), static_cast<double>(day % 97), 0, 0});
    }
  }
  return data;
}

// LUMEDRA_BENCH_POSTGRES, a libpq connection string: the same branch goes
// into a schema of its own there, made anew.
constexpr const char* kPostgresqlHost = "postgresql";

std::optional<DatabaseConfig> benchPostgresql() {
  const char* target = std::getenv("LUMEDRA_BENCH_POSTGRES");
  if (target == nullptr) return std::nullopt;
  soci::session sql("postgresql", target);
  sql << "DROP SCHEMA IF EXISTS lumedra_bench CASCADE";
  sql << "CREATE SCHEMA lumedra_bench";
  DatabaseConfig config;
  config.backend = Backend::Postgresql;
  config.target = std::string(target) + " options='-c search_path=lumedra_bench'";
  return config;
}

class HistoryDatabase {
public:
  HistoryDatabase()
      : folder_(std::filesystem::temp_directory_path() /
                ("lumedra-history-bench-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(folder_);
    DatabaseConfig sqlite;
    sqlite.target = (folder_ / "history.db").string();
    add(kDbHost, sqlite);
    if (const auto postgresql = benchPostgresql()) add(kPostgresqlHost, *postgresql);
  }
  ~HistoryDatabase() { std::filesystem::remove_all(folder_); }

  const Databases& databases() const { return databases_; }

private:
  void add(const std::string& dbHost, DatabaseConfig config) {
    config.history.timeZone = "America/Mexico_City";
    config.history.fixedNow =
        std::chrono::floor<std::chrono::seconds>(*parseTime(kHistoryNow));
    auto store = std::make_unique<Store>(config, dbHost);
    store->load(largeBranch());
    databases_.add(dbHost, std::move(store));
  }

  std::filesystem::path folder_;
  boost::asio::io_context io_;
  Databases databases_{io_.get_executor()};
};

const HistoryDatabase& history() {
  static const HistoryDatabase database;
  return database;
}

// range(0): 0 for SQLite, 1 for PostgreSQL; `members` follow db_host.
void answer(benchmark::State& state, const std::string& members) {
  const Databases& databases = history().databases();
  const std::string dbHost = state.range(0) == 0 ? kDbHost : kPostgresqlHost;
  if (databases.find(dbHost) == nullptr) {
    state.SkipWithError("no LUMEDRA_BENCH_POSTGRES");
    return;
  }
  const std::string body = R"({"db_host":")" + dbHost + R"(",)" + members;
  for (auto _ : state) {
    const Answer answer = handleRequest(body, databases);
    if (answer.status != 200) state.SkipWithError("not answered with 200");
    benchmark::DoNotOptimize(answer.body.data());
  }
  state.counters["bytes"] = static_cast<double>(handleRequest(body, databases).body.size());
}

void pointsOf1000(benchmark::State& state) {
  answer(state, R"("action":"consultaPuntos","sucursal":"900","tipo":"Todos"})");
}
BENCHMARK(pointsOf1000)->ArgName("postgresql")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void historyOf1000(benchmark::State& state) {
  answer(state, R"("action":"consultaHistorial","sucursal":"900","tipo":"Todos","periodos":)" +
                    std::to_string(state.range(1)) + "}");
}
BENCHMARK(historyOf1000)
    ->ArgNames({"postgresql", "periodos"})
    ->ArgsProduct({{0, 1}, {1, 6, 24}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
