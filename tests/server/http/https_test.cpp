// The service over real HTTPS, driven by a verifying HTTPS client, on both backends.

#include "https_client.h"
#include "live_service.h"
#include "scratch_folder.h"
#include "test_databases.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <thread>

namespace {

using namespace lumedra::service;
using nlohmann::json;
using testing_support::post;
using testing_support::postTo;

// Runs each test once per backend: the fixture starts a service on its own database and keeps the
// port that later posts go to. Test bodies are built by request(), posted over HTTPS, and the
// replies compared as status, raw text or parsed JSON. A restart must go through the fixture's
// helper, because the port is cached. Most tests read only, while the two that save goals read
// them back through the service itself.
constexpr const char* kDbHost = "localhost,1433";

std::string request(json members) {
  json body = {{"db_host", kDbHost}};
  // Members are merged over the default, so a caller that passes its own db_host replaces it.
  if (members.is_object()) body.update(members);
  return body.dump(-1, ' ', false);
}

std::string saveRequest(std::int64_t branch, const Goals& goals) {
  return request({{"action", "guardaMetas"}, {"sucursal", branch}, {"base", goals.base},
                  {"optima", goals.optima}, {"ideal", goals.ideal}});
}

class HttpsServiceTest : public testing::TestWithParam<Backend> {
protected:
  void SetUp() override {
    LUMEDRA_EMPTY_DATABASE_OR_SKIP(config, GetParam(), folder_, "https_test");
    service_ = std::make_unique<LiveService>(*config);
    port_ = service_->port();
  }

  void restartService() {
    service_->restart();
    port_ = service_->port();
  }

  json answerOf(const std::string& body) {
    const auto reply = post(port_, body);
    EXPECT_EQ(reply.status, 200) << reply.body;
    return json::parse(reply.body);
  }

  // Declared before the service so that it is destroyed after it: members go in reverse order.
  ScratchFolder folder_;
  std::unique_ptr<LiveService> service_;
  int port_ = 0;
};

// What the dashboard does when it starts: probe, branches, goals, points.
TEST_P(HttpsServiceTest, FirstRunFlow) {
  // The probe's reply is an empty body, which json::parse would reject, so it is compared as text
  // and does not go through answerOf.
  const auto probe = post(port_, request({{"action", ""}}));
  EXPECT_EQ(probe.status, 200);
  EXPECT_EQ(probe.body, "");

  const auto branches = post(port_, request({{"action", "comboSucursales"}}));
  EXPECT_EQ(branches.contentType, "application/json; charset=utf-8");
  const json list = json::parse(branches.body)["sucursales"];
  ASSERT_EQ(list.size(), 3u);
  // The list gives the branch as a string; the goals request below sends it as a number, the
  // points requests as the string.
  const std::string first = list[0]["sucursal"];

  const json goals =
      answerOf(request({{"action", "consultaMetas"}, {"sucursal", std::stoll(first)}}))["metas"];
  EXPECT_LT(goals["meta_base"].get<int>(), goals["meta_optima"].get<int>());

  std::size_t byType = 0;
  for (const char* tipo : {"Local", "Foráneo"}) {
    const json points =
        answerOf(request({{"action", "consultaPuntos"}, {"sucursal", first}, {"tipo", tipo}}));
    byType += points["operadores"].size();
  }
  const json all =
      answerOf(request({{"action", "consultaPuntos"}, {"sucursal", first}, {"tipo", "Todos"}}));
  EXPECT_EQ(all["resultados"].get<std::size_t>(), all["operadores"].size());
  EXPECT_GE(all["operadores"].size(), 12u);
  EXPECT_EQ(byType, all["operadores"].size());
}

TEST_P(HttpsServiceTest, BothPathsServeTheSameAnswers) {
  const std::string body = request({{"action", "comboSucursales"}});
  const auto onPublic = postTo(port_, "/phpapi/consultaPuntosOperadores.php", body);
  const auto onLocal = postTo(port_, "/consultaPuntosOperadores.php", body);
  EXPECT_EQ(onPublic.status, 200);
  EXPECT_EQ(onLocal.status, 200);
  EXPECT_EQ(onPublic.body, onLocal.body);
}

struct WireErrorCase {
  const char* name;
  const char* path;
  std::string body;
  int status;
};

TEST_P(HttpsServiceTest, ErrorsComeBackAsJsonWithTheirStatus) {
  // The oversized body is 65537 bytes, one more than 64 KiB. It is all spaces, so it is not valid
  // JSON either, and expecting 413 instead of 400 means the size decides first.
  const std::vector<WireErrorCase> cases = {
      {"malformed", "/consultaPuntosOperadores.php", "{", 400},
      {"unlisted_db_host", "/consultaPuntosOperadores.php",
       R"({"db_host":"10.0.0.9,1433","action":""})", 400},
      {"too_large", "/consultaPuntosOperadores.php", std::string(64 * 1024 + 1, ' '), 413},
      {"unknown_path", "/otra.php", request({{"action", ""}}), 404},
  };
  for (const WireErrorCase& wire : cases) {
    const auto reply = postTo(port_, wire.path, wire.body);
    EXPECT_EQ(reply.status, wire.status) << wire.name;
    EXPECT_TRUE(json::parse(reply.body).contains("error")) << wire.name << ": " << reply.body;
  }
}

TEST_P(HttpsServiceTest, SavedGoalsAreReadBackAfterARestart) {
  const Goals saved{111, 222, 333};
  EXPECT_EQ(answerOf(saveRequest(27, saved)), json::parse(R"({"guardado":true})"));
  restartService();
  const json goals = answerOf(request({{"action", "consultaMetas"}, {"sucursal", 27}}))["metas"];
  EXPECT_EQ(goals, json::parse(R"({"meta_base":111,"meta_optima":222,"meta_ideal":333})"));
}

TEST_P(HttpsServiceTest, SixtyFourConcurrentSaversEndOnOneOfTheirTriples) {
  constexpr int kSavers = 64;
  constexpr int kSavesEach = 3;
  std::vector<std::thread> savers;
  // Each thread writes only its own element, so the counts need no lock; they are read after the
  // joins.
  std::vector<int> failures(kSavers, 0);
  for (int saver = 0; saver < kSavers; ++saver) {
    savers.emplace_back([&, saver] {
      // The three values are tied to the saver: saver 5 always writes 5, 1005, 2005. A row mixed
      // from two savers, such as 5, 1009, 2005, therefore breaks the offsets checked at the end.
      const Goals mine{saver, 1000 + saver, 2000 + saver};
      for (int save = 0; save < kSavesEach; ++save) {
        if (post(port_, saveRequest(12, mine)).status != 200) ++failures[saver];
      }
    });
  }
  for (std::thread& saver : savers) saver.join();
  for (int saver = 0; saver < kSavers; ++saver) EXPECT_EQ(failures[saver], 0) << saver;
  const json goals = answerOf(request({{"action", "consultaMetas"}, {"sucursal", 12}}))["metas"];
  // Any saver may be the last, so the stored base tells which one won and the other two goals are
  // checked against it.
  const auto base = goals["meta_base"].get<std::int64_t>();
  EXPECT_GE(base, 0);
  EXPECT_LT(base, kSavers);
  EXPECT_EQ(goals["meta_optima"].get<std::int64_t>(), 1000 + base);
  EXPECT_EQ(goals["meta_ideal"].get<std::int64_t>(), 2000 + base);
}

INSTANTIATE_TEST_SUITE_P(Backends, HttpsServiceTest,
                         testing::Values(Backend::Sqlite, Backend::Postgresql),
                         testing_support::nameOfBackend);

}  // namespace
