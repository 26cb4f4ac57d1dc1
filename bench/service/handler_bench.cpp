// The service's work per request without HTTP and TLS: the points query of
// the demo's largest branch (24 operators) on SQLite, alone and with the
// request's parsing and the answer's JSON around it.

#include <actions/databases.h>
#include <actions/request_handler.h>
#include <db/demo_data.h>

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>

#include <filesystem>
#include <memory>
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

}  // namespace

BENCHMARK_MAIN();
