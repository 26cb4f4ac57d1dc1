// The real executable names its extensions on every answer of its ports
// (the probe, the actions, refusals, /healthz, the HTTP layer's own errors),
// and on none with the switch that lets a test play an older service.

#include "https_client.h"
#include "service_process_test.h"

#include "protocol/protocol.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using testing_support::freePort;
using testing_support::HttpsReply;
using testing_support::HttpsRequest;
using testing_support::send;

// Starts a service process, sends it one request of each kind in a table, and compares the status
// and the announced extensions of the replies. The two tests share table and check and differ in
// one configuration switch, which has to be set before the process starts.
struct Exchange {
  const char* name;
  HttpsRequest request;
  int status;
};

std::vector<Exchange> everyKindOfAnswer() {
  const std::string path(lumedra::protocol::kPublicPath);
  // Holds `path` by reference, which is fine because the lambda is not used after this function
  // returns.
  const auto action = [&](const char* name, const std::string& body, int status) {
    return Exchange{name, {"POST", path, body, {}}, status};
  };
  return {
      action("probe", R"({"db_host":"localhost,1433","action":""})", 200),
      action("history",
             R"({"db_host":"localhost,1433","action":"consultaHistorial","sucursal":"12",)"
             R"("tipo":"Todos","periodos":6})",
             200),
      action("points",
             R"({"db_host":"localhost,1433","action":"consultaPuntos","sucursal":"12",)"
             R"("tipo":"Todos"})",
             200),
      action("bad_periods",
             R"({"db_host":"localhost,1433","action":"consultaHistorial","sucursal":"12",)"
             R"("tipo":"Todos","periodos":0})",
             400),
      action("malformed", "{", 400),
      {"health", {"GET", "/healthz", "", {}}, 200},
      {"unknown_path", {"POST", "/otro.php", "{}", {}}, 404},
      {"wrong_method", {"GET", path, "", {}}, 405},
      {"wrong_type", {"POST", path, "{}", {{"Content-Type", "text/plain"}}}, 415},
  };
}

class ExtensionsTest : public ServiceProcessTest {
protected:
  void expectEveryAnswerSays(const std::string& extensions) {
    for (const Exchange& exchange : everyKindOfAnswer()) {
      SCOPED_TRACE(exchange.name);
      // The status is compared as well, so that a row stands for the kind of answer it is named
      // after: "bad_periods" has to reach the check of periodos 0 and get 400, not pass as some
      // other refusal.
      const HttpsReply reply = send(port_, exchange.request);
      EXPECT_EQ(reply.status, exchange.status) << reply.body;
      EXPECT_EQ(reply.extensions, extensions);
    }
  }

  // googletest builds a new fixture for each test, so each picks its own port. The configuration
  // and startService must be given this same number.
  int port_ = freePort();
};

TEST_F(ExtensionsTest, EveryAnswerNamesTheHistory) {
  startService(testing_support::serviceConfig(port_), port_);
  expectEveryAnswerSays("consultaHistorial");
}

TEST_F(ExtensionsTest, NoAnswerNamesItWhenPlayingAnOlderService) {
  nlohmann::json config = testing_support::serviceConfig(port_);
  // The expected statuses stay as they were: consultaHistorial still answers 200 here. The switch
  // takes away the announcement, not the action.
  config["announce_extensions"] = false;
  startService(config, port_);
  expectEveryAnswerSays("");
}

}  // namespace
