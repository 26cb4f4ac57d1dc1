// libFuzzer target: any request body through the service's request handling,
// on an in-memory SQLite database holding the demo data. Every answer must be
// a known status with a JSON body (or the probe's empty one), never a 500.

#include <actions/databases.h>
#include <actions/request_handler.h>
#include <db/demo_data.h>

#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using namespace lumedra::service;

const Databases& fuzzDatabases() {
  // Runs nothing: requests are handled here, not queued.
  static boost::asio::io_context io;
  static const Databases databases = [] {
    Databases made(io.get_executor());
    // One connection: each in-memory SQLite connection is a database of its own.
    auto store = std::make_unique<Store>(DatabaseConfig{Backend::Sqlite, ":memory:", "", {}, 1});
    store->load(demoDataset());
    made.add("localhost,1433", std::move(store));
    return made;
  }();
  return databases;
}

bool acceptable(const Answer& answer) {
  if (answer.status == 200 && answer.body.empty()) return true;  // the probe
  if (answer.status != 200 && answer.status != 400 && answer.status != 413) return false;
  return nlohmann::json::accept(answer.body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  if (!acceptable(handleRequest(body, fuzzDatabases()))) std::abort();
  return 0;
}
