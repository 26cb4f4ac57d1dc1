// Request handling over a real store, on SQLite and on PostgreSQL.

#include "scratch_folder.h"
#include "test_databases.h"

#include <actions/databases.h>
#include <actions/request_handler.h>
#include <actions/request_members.h>

#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace {

using lumedra::service::Answer;
using lumedra::service::Backend;
using lumedra::service::Dataset;
using lumedra::service::Databases;
using lumedra::service::handleRequest;
using lumedra::service::Store;
using nlohmann::json;

// The name the fixture registers its store under and request() writes into bodies. Several raw
// JSON bodies below spell the same text out, so a change here has to be made there too.
constexpr const char* kDbHost = "localhost,1433";

// The expected answers below are worked out from these rows, so changing one means changing the
// answers that quote it.
Dataset sampleData() {
  Dataset data;
  // The three numbers are the base, optima and ideal goals, in that order: a consultaMetas for 12
  // answers 150, 300 and 450.
  data.branches = {{"12", "Centro", {150, 300, 450}, 0}, {"7", "Oeste", {100, 200, 300}, 0}};
  // Carla is the one operator with false, and no expected answer lists her although she has
  // points. Dora has no points row and is still listed, with 0.0 for both figures. Branch 7 has a
  // single Local operator, which makes its Foráneo list empty.
  data.operators = {{"12", "Ana Núñez", "Local", true, 0},
                    {"12", "Bruno Peña", "Foráneo", true, 0},
                    {"12", "Carla Ruiz", "Local", false, 0},
                    {"12", "Dora Sin Puntos", "Foráneo", true, 0},
                    {"7", "Elías Ortega", "Local", true, 0}};
  // Ana's 100.5 keeps a fraction in the answers, while whole values such as 320 must still come
  // out as 320.0.
  data.points = {{"12", "Ana Núñez", 100.5, 50, 0},
                 {"12", "Bruno Peña", 320, 40, 0},
                 {"12", "Carla Ruiz", 10, 10, 0},
                 {"7", "Elías Ortega", 200, 0, 0}};
  return data;
}

// Puts db_host beside the given members; a db_host among them would replace the default.
std::string request(json members) {
  json body = {{"db_host", kDbHost}};
  // An empty pair of braces arrives here as JSON null, and update() throws on anything but an
  // object. Skipping it leaves a body with db_host alone, which is the missing_action case.
  if (members.is_object()) body.update(members);
  // Compact output with UTF-8 left unescaped. withExtra() relies on the closing brace being the
  // last character, and paddedSave() on the size being that of the bytes sent.
  return body.dump(-1, ' ', false);
}

// A consultaHistorial request for branch 12, every type, 6 periods, with
// `changes` over those members; a null value drops the member.
std::string history(const json& changes) {
  // Starting from a full set of members lets a case name just the one it spoils, so the refusal
  // can be put down to that member.
  json members = {{"action", "consultaHistorial"}, {"sucursal", "12"}, {"tipo", "Todos"},
                  {"periodos", 6}};
  for (const auto& [name, value] : changes.items()) {
    if (value.is_null()) {
      members.erase(name);
    } else {
      members[name] = value;
    }
  }
  return request(members);
}

// A store with the sample data behind kDbHost, on the backend of the parameter.
template <typename Param>
class StoreTest : public testing::TestWithParam<Param> {
protected:
  // The parameter is a plain Backend in one suite and a tuple in the others, so each suite says
  // where its backend is found.
  virtual Backend backend() const = 0;

  // Runs before each test, so a save in one test starts from a freshly loaded store and cannot
  // alter what the next one reads.
  void SetUp() override {
    // Declares `config`, used on the next line. It has to stand directly in SetUp, because a gtest
    // skip works by returning from the function it is written in.
    LUMEDRA_EMPTY_DATABASE_OR_SKIP(config, backend(), folder_, "handler_test");
    // Kept so that a test can open a second store on the same database, as
    // SavedGoalsOutliveTheStore does.
    config_ = *config;
    auto store = std::make_unique<Store>(config_);
    store->load(sampleData());
    // The raw pointer must be taken before the move below, which leaves `store` null. Ownership
    // goes to databases_; store_ is just a way for snapshot() to look inside.
    store_ = store.get();
    databases_.add(kDbHost, std::move(store));
  }

  Answer handle(const std::string& body) { return handleRequest(body, databases_); }

  // Everything a client can read, to prove that a request changed nothing.
  json snapshot() {
    // Reads the store directly and not through handleRequest, so a fault in answering requests
    // cannot hide a change in the data.
    json all = json::array();
    for (const auto& branch : store_->branches()) {
      // The result is dereferenced below without a check, which relies on the code coming from the
      // store's own list of branches.
      const auto goals = store_->goals(branch.code);
      json operators = json::array();
      for (const auto& op : store_->points(branch.code, "Todos")) {
        // Three plain values become a JSON array. nlohmann makes an object from a braced list only
        // when each element is a pair that begins with a string.
        operators.push_back({op.name, op.reales, op.faltantes});
      }
      all.push_back({branch.code, branch.name, goals->base, goals->optima, goals->ideal,
                     operators});
    }
    return all;
  }

  // Members are destroyed in reverse order, so databases_ and the store in it go first, before the
  // executor's io_ and before the folder the database was set up with. Keep this order.
  ScratchFolder folder_;
  lumedra::service::DatabaseConfig config_;
  // Runs nothing: requests are handled here, not queued.
  boost::asio::io_context io_;
  // Must be declared after io_, since its initializer already asks io_ for an executor.
  Databases databases_{io_.get_executor()};
  // Not owned, and null until SetUp has got past the skip; snapshot() dereferences it unchecked.
  Store* store_ = nullptr;
};

// For tests that build their own requests and need no table of cases, so the parameter is the
// backend itself.
class HandlerTest : public StoreTest<Backend> {
  Backend backend() const override { return GetParam(); }
};


// ---- answers of every action ----------------------------------------------

struct AnswerCase {
  // The test body does not read it. gtest wants parameter names unique within a suite and made of
  // letters, digits and underscores, so new cases should keep to that.
  const char* name;
  // Holds the members without db_host, which request() adds.
  json request;
  // Parsed and dumped again before the comparison, so line breaks and spaces in the literal do not
  // count, but the order of the members does.
  const char* expected;  // JSON text; empty for an empty body
};

// Combine() hands over a tuple: the backend first, then the case.
class AnswerTest : public StoreTest<std::tuple<Backend, AnswerCase>> {
  Backend backend() const override { return std::get<0>(GetParam()); }
};

// consultaPuntos takes the branch code as text and trims it, so " \t7 \n" finds branch 7, whereas
// consultaMetas and guardaMetas take it as an integer. A type without operators is a success with
// 0 results and an empty array, not an error. The save goes to branch 7, and since each test loads
// its own store the goals of 12 stay as the table expects.
const std::vector<AnswerCase> kAnswers = {
    {"probe", {{"action", ""}}, ""},
    {"branches",
     {{"action", "comboSucursales"}},
     R"({"sucursales":[{"sucursal":"12","nombre_sucursal":"Centro"},
                       {"sucursal":"7","nombre_sucursal":"Oeste"}]})"},
    {"points_every_type",
     {{"action", "consultaPuntos"}, {"sucursal", "12"}, {"tipo", "Todos"}},
     R"({"resultados":3,"operadores":[
          {"nombre_operador":"Ana Núñez","puntos_reales":100.5,"puntos_faltantes":50.0},
          {"nombre_operador":"Bruno Peña","puntos_reales":320.0,"puntos_faltantes":40.0},
          {"nombre_operador":"Dora Sin Puntos","puntos_reales":0.0,"puntos_faltantes":0.0}]})"},
    {"points_local",
     {{"action", "consultaPuntos"}, {"sucursal", "12"}, {"tipo", "Local"}},
     R"({"resultados":1,"operadores":[
          {"nombre_operador":"Ana Núñez","puntos_reales":100.5,"puntos_faltantes":50.0}]})"},
    {"points_foraneo",
     {{"action", "consultaPuntos"}, {"sucursal", "12"}, {"tipo", "Foráneo"}},
     R"({"resultados":2,"operadores":[
          {"nombre_operador":"Bruno Peña","puntos_reales":320.0,"puntos_faltantes":40.0},
          {"nombre_operador":"Dora Sin Puntos","puntos_reales":0.0,"puntos_faltantes":0.0}]})"},
    {"points_code_trimmed",
     {{"action", "consultaPuntos"}, {"sucursal", " \t7 \n"}, {"tipo", "Todos"}},
     R"({"resultados":1,"operadores":[
          {"nombre_operador":"Elías Ortega","puntos_reales":200.0,"puntos_faltantes":0.0}]})"},
    {"points_none_of_type",
     {{"action", "consultaPuntos"}, {"sucursal", "7"}, {"tipo", "Foráneo"}},
     R"({"resultados":0,"operadores":[]})"},
    {"goals",
     {{"action", "consultaMetas"}, {"sucursal", 12}},
     R"({"metas":{"meta_base":150,"meta_optima":300,"meta_ideal":450}})"},
    {"save",
     {{"action", "guardaMetas"}, {"sucursal", 7}, {"base", 1}, {"optima", 2}, {"ideal", 3}},
     R"({"guardado":true})"},
};

TEST_P(AnswerTest, AnswersWithTheDocumentedJson) {
  const AnswerCase& answerCase = std::get<1>(GetParam());
  const Answer answer = handle(request(answerCase.request));
  // Stops here on another status, as the checks below would then compare an error body with the
  // expected one.
  ASSERT_EQ(answer.status, 200) << answer.body;
  // Empty text is not valid JSON and parse() would throw on it, so this case is compared directly
  // and ends here.
  if (*answerCase.expected == '\0') {
    EXPECT_EQ(answer.body, "");
    return;
  }
  // Byte for byte: members in the documented order, 50.0 never as 50.
  EXPECT_EQ(answer.body, nlohmann::ordered_json::parse(answerCase.expected).dump());
  // Parsed a second time to look at types: the count of operators has to be an integer, while the
  // points beside it are written with a fraction.
  const json body = json::parse(answer.body);
  if (body.contains("resultados")) {
    EXPECT_TRUE(body["resultados"].is_number_integer());
  }
  // Letters outside ASCII go out as UTF-8, not as \u escapes.
  EXPECT_EQ(answer.body.find("\\u"), std::string::npos);
}

// Combine() pairs each case with both backends, so the nine cases make 18 tests and a new row is
// run on SQLite and PostgreSQL alike.
INSTANTIATE_TEST_SUITE_P(
    Actions, AnswerTest,
    testing::Combine(testing::Values(Backend::Sqlite, Backend::Postgresql),
                     testing::ValuesIn(kAnswers)),
    testing_support::nameOfBackendAndCase<AnswerCase>);

// ---- refused requests --------------------------------------------------------

struct RefusalCase {
  const char* name;
  // Sent as it stands and kept as text, because some cases are not valid JSON or not an object.
  std::string body;
  // 400 throughout, apart from the oversized body, which gets 413.
  int status;
};

class RefusalTest : public StoreTest<std::tuple<Backend, RefusalCase>> {
  Backend backend() const override { return std::get<0>(GetParam()); }
};

// Many cases are near misses of an accepted request. "012" is not matched to branch 12, "Foraneo"
// without its accent is not a type, and an action in capitals is unknown. The number 12.0 is
// dumped with its fraction and so is no integer. 18446744073709551615 is the largest unsigned
// 64-bit value, too big for a signed one. The last body holds 65,536 letters before its other
// members are counted, which puts it past 64 KiB.
const std::vector<RefusalCase> kRefusals = {
    {"malformed_json", R"({"db_host":"localhost,1433","action":)", 400},
    {"empty_body", "", 400},
    {"array", R"([{"db_host":"localhost,1433","action":""}])", 400},
    {"string", R"("comboSucursales")", 400},
    {"missing_db_host", R"({"action":"comboSucursales"})", 400},
    {"db_host_number", R"({"db_host":1433,"action":"comboSucursales"})", 400},
    {"missing_action", request({}), 400},
    {"action_null", request({{"action", nullptr}}), 400},
    {"unknown_action", request({{"action", "borraTodo"}}), 400},
    {"action_case", request({{"action", "CONSULTAMETAS"}, {"sucursal", 12}}), 400},
    {"points_missing_sucursal", request({{"action", "consultaPuntos"}, {"tipo", "Todos"}}), 400},
    {"points_sucursal_number",
     request({{"action", "consultaPuntos"}, {"sucursal", 12}, {"tipo", "Todos"}}), 400},
    {"points_missing_tipo", request({{"action", "consultaPuntos"}, {"sucursal", "12"}}), 400},
    {"points_unknown_tipo",
     request({{"action", "consultaPuntos"}, {"sucursal", "12"}, {"tipo", "Foraneo"}}), 400},
    {"points_unknown_branch",
     request({{"action", "consultaPuntos"}, {"sucursal", "99"}, {"tipo", "Todos"}}), 400},
    {"points_code_not_exact",
     request({{"action", "consultaPuntos"}, {"sucursal", "012"}, {"tipo", "Todos"}}), 400},
    {"goals_sucursal_string", request({{"action", "consultaMetas"}, {"sucursal", "12"}}), 400},
    {"goals_sucursal_fraction", request({{"action", "consultaMetas"}, {"sucursal", 12.0}}), 400},
    {"goals_unknown_branch", request({{"action", "consultaMetas"}, {"sucursal", 99}}), 400},
    {"goals_beyond_64_bits",
     R"({"db_host":"localhost,1433","action":"consultaMetas","sucursal":18446744073709551615})",
     400},
    {"save_missing_ideal",
     request({{"action", "guardaMetas"}, {"sucursal", 12}, {"base", 1}, {"optima", 2}}), 400},
    {"save_goal_string",
     request({{"action", "guardaMetas"}, {"sucursal", 12}, {"base", "1"}, {"optima", 2},
              {"ideal", 3}}),
     400},
    {"save_goal_fraction",
     request({{"action", "guardaMetas"}, {"sucursal", 12}, {"base", 1.5}, {"optima", 2},
              {"ideal", 3}}),
     400},
    {"save_negative_goal",
     request({{"action", "guardaMetas"}, {"sucursal", 12}, {"base", 1}, {"optima", -2},
              {"ideal", 3}}),
     400},
    {"save_unknown_branch",
     request({{"action", "guardaMetas"}, {"sucursal", 99}, {"base", 1}, {"optima", 2},
              {"ideal", 3}}),
     400},
    {"history_periods_zero", history({{"periodos", 0}}), 400},
    {"history_periods_past_24", history({{"periodos", 25}}), 400},
    {"history_periods_fraction", history({{"periodos", 2.5}}), 400},
    {"history_periods_string", history({{"periodos", "6"}}), 400},
    {"history_periods_missing", history({{"periodos", nullptr}}), 400},
    {"history_unknown_branch", history({{"sucursal", "99"}}), 400},
    {"history_sucursal_number", history({{"sucursal", 12}}), 400},
    {"history_unknown_tipo", history({{"tipo", "Foraneo"}}), 400},
    {"unlisted_db_host", R"({"db_host":"db.example,1433","action":"comboSucursales"})", 400},
    {"body_over_64_KiB",
     request({{"action", ""}, {"padding", std::string(64 * 1024, 'x')}}), 413},
};

TEST_P(RefusalTest, AnswersAnErrorAndChangesNothing) {
  const RefusalCase& refusal = std::get<1>(GetParam());
  // Taken before the request, so that the comparison at the end also catches a refusal that comes
  // after part of a save was written.
  const json before = snapshot();
  const Answer answer = handle(refusal.body);
  EXPECT_EQ(answer.status, refusal.status) << answer.body;
  const json body = json::parse(answer.body);
  // Has to be an ASSERT: reading a missing member of a const json with [] is undefined behaviour,
  // so the next line may run only when the member exists.
  ASSERT_TRUE(body.contains("error")) << answer.body;
  EXPECT_FALSE(body["error"].get<std::string>().empty());
  EXPECT_EQ(snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, RefusalTest,
    testing::Combine(testing::Values(Backend::Sqlite, Backend::Postgresql),
                     testing::ValuesIn(kRefusals)),
    testing_support::nameOfBackendAndCase<RefusalCase>);

// ---- reading the body: its limits, and answers that stay as they were ------

struct BodyCase {
  const char* name;
  // Raw text, so that a case can hold repeated members, broken JSON or invalid UTF-8, none of
  // which a json value could carry to the handler.
  std::string body;
  int status;
  const char* expected;  // the whole answer's body
};

// Separate from RefusalTest because these cases fix the whole answer, accepted or refused, where
// the other suite asks just for some error text.
class BodyTest : public StoreTest<std::tuple<Backend, BodyCase>> {
  Backend backend() const override { return std::get<0>(GetParam()); }
};

// A request with one member the protocol does not name, its value as raw
// JSON text: what a client may send besides the protocol's members.
std::string withExtra(json members, const std::string& extraValue) {
  std::string body = request(std::move(members));
  // Drops the closing brace to append one more member. The comma that follows is right because
  // request() puts in at least db_host. The value is pasted unparsed, so "[1,]" reaches the
  // handler as broken as it was given.
  body.pop_back();
  return body + R"(,"extra":)" + extraValue + "}";
}

// Two levels give "[[]]". Inside a request these come on top of the root object, which is a level
// itself.
std::string nestedArrays(std::size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

std::string arrayOf(std::size_t count, const std::string& element) {
  std::string text = "[";
  // The comma goes in front of each element but the first, so three zeros give [0,0,0] and a count
  // of 0 gives [].
  for (std::size_t i = 0; i < count; ++i) text += (i == 0 ? "" : ",") + element;
  return text + "]";
}

// Must be defined before kBodies, whose initializers read it: objects at namespace scope in one
// file are initialized in the order they are defined.
const json kGoalsOf12 = {{"action", "consultaMetas"}, {"sucursal", 12}};
const char* const kGoalsOf12Answer =
    R"({"metas":{"meta_base":150,"meta_optima":300,"meta_ideal":450}})";
// The root, db_host, action, sucursal and the extra member's array itself.
constexpr std::size_t kValuesBesideTheExtraElements = 5;

// A save padded with empty arrays to the largest body: some 21,800 values,
// read past, not refused.
std::string paddedSave() {
  const json save = {{"action", "guardaMetas"}, {"sucursal", 12}, {"base", 1}, {"optima", 2},
                     {"ideal", 3}};
  // The room left by the plain save. The element count is rounded down, and one of the 3 bytes per
  // element is a comma the first does not need, so the finished body ends 1 to 3 bytes below the
  // limit and is not refused for its size.
  const std::size_t padding = lumedra::service::kMaxBodyBytes - request(save).size();
  // Each "[]," takes 3 bytes; `,"extra":[` and `]` around them 11.
  return withExtra(save, arrayOf((padding - 11) / 3, "[]"));
}

// Order of the checks shows in the errors: a lone run of opening brackets is reported as too deep,
// not as malformed or as no object. With the limit of 64 levels, the root and 63 arrays pass and
// one more array fails. With 25000 values, 5 are taken by the rest of the request, so 24995 zeros
// pass and 24996 fail. 9223372036854775808 is one more than a signed 64-bit integer holds, and
// gets its own message.
const std::vector<BodyCase> kBodies = {
    // Integers only as JSON integers, whatever else a member holds.
    {"goals_integer", request(kGoalsOf12), 200, kGoalsOf12Answer},
    {"goals_fraction", request({{"action", "consultaMetas"}, {"sucursal", 12.0}}), 400,
     R"({"error":"member \"sucursal\" must be an integer"})"},
    {"goals_text", request({{"action", "consultaMetas"}, {"sucursal", "12"}}), 400,
     R"({"error":"member \"sucursal\" must be an integer"})"},
    {"goals_array", request({{"action", "consultaMetas"}, {"sucursal", json::array({12})}}), 400,
     R"({"error":"member \"sucursal\" must be an integer"})"},
    {"goals_object",
     request({{"action", "consultaMetas"}, {"sucursal", json::object({{"a", 1}})}}), 400,
     R"({"error":"member \"sucursal\" must be an integer"})"},
    {"goals_beyond_64_bits",
     R"({"db_host":"localhost,1433","action":"consultaMetas","sucursal":9223372036854775808})",
     400, R"({"error":"member \"sucursal\" must be a 64-bit integer"})"},
    {"points_sucursal_array",
     request({{"action", "consultaPuntos"}, {"sucursal", json::array({1})}, {"tipo", "Todos"}}),
     400, R"({"error":"member \"sucursal\" must be a string"})"},
    {"points_tipo_object",
     request({{"action", "consultaPuntos"}, {"sucursal", "12"},
              {"tipo", json::object({{"a", 1}})}}),
     400, R"({"error":"member \"tipo\" must be a string"})"},
    {"save_base_empty_array",
     request({{"action", "guardaMetas"}, {"sucursal", 12}, {"base", json::array()},
              {"optima", 2}, {"ideal", 3}}),
     400, R"({"error":"member \"base\" must be an integer"})"},
    {"db_host_array", R"({"db_host":["localhost,1433"],"action":"consultaMetas","sucursal":12})",
     400, R"({"error":"member \"db_host\" must be a string"})"},
    {"action_object",
     request({{"action", json::object({{"name", "consultaMetas"}})}, {"sucursal", 12}}), 400,
     R"({"error":"member \"action\" must be a string"})"},
    // A member given twice: the last counts.
    {"twice_last_integer",
     R"({"db_host":"localhost,1433","action":"consultaMetas","sucursal":[1],"sucursal":12})",
     200, kGoalsOf12Answer},
    {"twice_last_text",
     R"({"db_host":"localhost,1433","action":"consultaMetas","sucursal":12,"sucursal":"12"})",
     400, R"({"error":"member \"sucursal\" must be an integer"})"},
    // Only the request's own members are read, by their exact names.
    {"named_member_one_level_down",
     withExtra({{"action", "consultaMetas"}}, R"({"sucursal":12})"), 400,
     R"({"error":"member \"sucursal\" is missing"})"},
    {"name_in_other_case",
     R"({"db_host":"localhost,1433","action":"consultaMetas","Sucursal":12})", 400,
     R"({"error":"member \"sucursal\" is missing"})"},
    {"other_members_ignored", withExtra(kGoalsOf12, R"([1,{"b":null,"c":"d"},true])"), 200,
     kGoalsOf12Answer},
    {"padded_save", paddedSave(), 200, R"({"guardado":true})"},
    // The whole body is still checked, the members not read too.
    {"malformed_in_other_member", withExtra(kGoalsOf12, "[1,]"), 400,
     R"({"error":"malformed JSON"})"},
    {"bad_utf8_in_other_member", withExtra(kGoalsOf12, "\"\xC3\x28\""), 400,
     R"({"error":"malformed JSON"})"},
    {"text_after_the_object", request(kGoalsOf12) + " {}", 400, R"({"error":"malformed JSON"})"},
    {"array_of_the_request", "[" + request(kGoalsOf12) + "]", 400,
     R"({"error":"the request must be a JSON object"})"},
    {"number", "12", 400, R"({"error":"the request must be a JSON object"})"},
    // The limits, at and beyond.
    {"depth_at_limit",
     withExtra(kGoalsOf12, nestedArrays(lumedra::service::kMaxRequestDepth - 1)), 200,
     kGoalsOf12Answer},
    {"depth_beyond", withExtra(kGoalsOf12, nestedArrays(lumedra::service::kMaxRequestDepth)),
     400, R"({"error":"request nested more than 64 levels deep"})"},
    {"depth_beyond_not_an_object", nestedArrays(lumedra::service::kMaxRequestDepth + 1), 400,
     R"({"error":"request nested more than 64 levels deep"})"},
    {"depth_of_the_whole_body_unclosed", std::string(lumedra::service::kMaxBodyBytes, '['), 400,
     R"({"error":"request nested more than 64 levels deep"})"},
    {"values_at_limit",
     withExtra(kGoalsOf12, arrayOf(lumedra::service::kMaxRequestValues -
                                       kValuesBesideTheExtraElements, "0")),
     200, kGoalsOf12Answer},
    {"values_beyond",
     withExtra(kGoalsOf12, arrayOf(lumedra::service::kMaxRequestValues -
                                       kValuesBesideTheExtraElements + 1, "0")),
     400, R"({"error":"request of more than 25000 JSON values"})"},
};

TEST_P(BodyTest, AnswersByteForByte) {
  const BodyCase& bodyCase = std::get<1>(GetParam());
  // Guards the table itself: a body over the byte limit would be answered for its size, and the
  // case would no longer test the limit it is named after.
  ASSERT_LE(bodyCase.body.size(), lumedra::service::kMaxBodyBytes);
  const Answer answer = handle(bodyCase.body);
  EXPECT_EQ(answer.status, bodyCase.status) << answer.body;
  // The error texts are compared in full, so rewording a message in the handler means changing
  // this table.
  EXPECT_EQ(answer.body, bodyCase.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, BodyTest,
    testing::Combine(testing::Values(Backend::Sqlite, Backend::Postgresql),
                     testing::ValuesIn(kBodies)),
    testing_support::nameOfBackendAndCase<BodyCase>);

// A request waits for its database's workers with the members the actions
// read and nothing of the rest of its body.
TEST_P(HandlerTest, AWaitingRequestKeepsOnlyTheMembersItReads) {
  // Prepares the request without running it. The padded save makes the difference plain: thousands
  // of empty arrays come in and six members should remain.
  const auto prepared = lumedra::service::prepareRequest(paddedSave(), databases_);
  ASSERT_FALSE(prepared.answer);
  // The parentheses around the json are needed, since the macro would otherwise split its
  // arguments at the commas inside the braces. Objects compare by content, so a leftover "extra"
  // fails the test but the order of members does not matter.
  EXPECT_EQ(prepared.request, (json{{"db_host", kDbHost}, {"action", "guardaMetas"},
                                    {"sucursal", 12}, {"base", 1}, {"optima", 2}, {"ideal", 3}}));
}

// ---- injection -----------------------------------------------------------

const std::vector<std::string> kInjections = {
    "'; DROP TABLE sucursales; --",
    "12' OR '1'='1",
    "12\"; DELETE FROM puntos; --",
    "Todos' OR tipo <> '",
    "1; UPDATE sucursales SET meta_base = 0",
    "\\'; DROP TABLE operadores; --",
};

// Each text in turn in each text member of every action that has one.
std::vector<std::string> injectedRequests(const std::string& text) {
  // Seven bodies for each text. dump() escapes the quotes and backslashes, so the text arrives
  // whole as a string value and the JSON stays well formed. Where an integer is expected, as for
  // the goals, the string is already of the wrong type.
  return {
      json{{"db_host", text}, {"action", "comboSucursales"}}.dump(),
      json{{"db_host", kDbHost}, {"action", text}}.dump(),
      json{{"db_host", kDbHost}, {"action", "consultaPuntos"}, {"sucursal", text},
           {"tipo", "Todos"}}.dump(),
      json{{"db_host", kDbHost}, {"action", "consultaPuntos"}, {"sucursal", "12"},
           {"tipo", text}}.dump(),
      json{{"db_host", kDbHost}, {"action", "consultaMetas"}, {"sucursal", text}}.dump(),
      json{{"db_host", kDbHost}, {"action", "guardaMetas"}, {"sucursal", text}, {"base", 1},
           {"optima", 2}, {"ideal", 3}}.dump(),
      json{{"db_host", kDbHost}, {"action", "guardaMetas"}, {"sucursal", 12}, {"base", text},
           {"optima", 2}, {"ideal", 3}}.dump(),
  };
}

TEST_P(HandlerTest, InjectionInAnyMemberIsRefusedAndChangesNothing) {
  // One snapshot spans all 42 requests, six texts in seven bodies, so a failure at the end does
  // not tell which of them made the change.
  const json before = snapshot();
  for (const std::string& text : kInjections) {
    for (const std::string& body : injectedRequests(text)) {
      // The body is printed on failure, as the loops would otherwise not show which text and
      // member were being tried.
      EXPECT_EQ(handle(body).status, 400) << body;
    }
  }
  EXPECT_EQ(snapshot(), before);
}

// ---- unlisted databases -----------------------------------------------------

TEST_P(HandlerTest, UnlistedDbHostConnectsToNothing) {
  // A file that must not exist yet. SQLite normally creates a missing database when it opens one,
  // so its presence afterwards would show that the name from the request had been used to connect.
  const auto lure = folder_.path() / "lure.db";
  // The last element is spelled as a std::string because a braced list in a range-for needs
  // elements of one type.
  for (const std::string& dbHost : {lure.string(), "db=" + lure.string(), std::string("")}) {
    const Answer answer = handle(json{{"db_host", dbHost}, {"action", "comboSucursales"}}.dump());
    EXPECT_EQ(answer.status, 400) << dbHost;
  }
  EXPECT_FALSE(std::filesystem::exists(lure));
}

// ---- persistence -----------------------------------------------------------

TEST_P(HandlerTest, SavedGoalsOutliveTheStore) {
  // The new goals differ from the 150, 300 and 450 of the sample data, so reading the old ones
  // back cannot pass. Without a successful save the rest would prove nothing, hence ASSERT.
  ASSERT_EQ(handle(request({{"action", "guardaMetas"}, {"sucursal", 12}, {"base", 90},
                            {"optima", 190}, {"ideal", 590}}))
                .status,
            200);
  // A second set of databases with its own store on the same configuration. The first store is
  // still open, but this one can know the saved goals only from the database.
  Databases reopened(this->io_.get_executor());
  reopened.add(kDbHost, std::make_unique<Store>(config_));
  const Answer answer =
      handleRequest(request({{"action", "consultaMetas"}, {"sucursal", 12}}), reopened);
  // Both sides are parsed, so just the values count here; the order of members is checked by
  // AnswerTest.
  EXPECT_EQ(json::parse(answer.body),
            json::parse(R"({"metas":{"meta_base":90,"meta_optima":190,"meta_ideal":590}})"));
}

// ---- reads that may share one answer --------------------------------------

TEST_P(HandlerTest, OnlyRequestsThatReadTheSameThingShareAKey) {
  // Prepares a request without running it, so the keys are compared with no read or save taking
  // place.
  const auto keyOf = [this](const std::string& body) {
    return lumedra::service::prepareRequest(body, databases_).readKey;
  };
  const std::string points =
      R"({"db_host":"localhost,1433","action":"consultaPuntos","sucursal":"12","tipo":"Local"})";
  // Checked first, because two empty keys would also be equal and the comparison of the reordered
  // request would then mean nothing.
  EXPECT_FALSE(keyOf(points).empty());
  const std::string reordered =
      R"({"tipo":"Local","sucursal":"12","action":"consultaPuntos","db_host":"localhost,1433"})";
  EXPECT_EQ(keyOf(points), keyOf(reordered));
  EXPECT_NE(keyOf(points), keyOf(request({{"action", "consultaPuntos"}, {"sucursal", "12"},
                                          {"tipo", "Todos"}})));
  EXPECT_NE(keyOf(request({{"action", "consultaMetas"}, {"sucursal", 12}})),
            keyOf(request({{"action", "consultaMetas"}, {"sucursal", 7}})));
  // A save has an empty key, which marks it as not to be shared: each save has to be carried out
  // itself.
  EXPECT_EQ(keyOf(request({{"action", "guardaMetas"}, {"sucursal", 12}, {"base", 1},
                           {"optima", 2}, {"ideal", 3}})),
            "");
  // What the reads do not read does not keep them apart; a member given
  // twice reads as its last value.
  const std::string goals = request({{"action", "consultaMetas"}, {"sucursal", 12}});
  EXPECT_EQ(keyOf(goals),
            keyOf(request({{"action", "consultaMetas"}, {"sucursal", 12}, {"extra", {1, 2}}})));
  // The first value, 7, must leave no trace in the key, or two requests with the same answer would
  // be kept apart.
  EXPECT_EQ(keyOf(goals),
            keyOf(R"({"db_host":"localhost,1433","action":"consultaMetas","sucursal":7,)"
                  R"("sucursal":12})"));
  // nlohmann compares 12 and 12.0 as equal, yet consultaMetas answers the first and refuses the
  // second. A key that treated them alike could hand one request the other's answer.
  EXPECT_NE(keyOf(goals), keyOf(request({{"action", "consultaMetas"}, {"sucursal", 12.0}})));
}

// Runs the tests written with HandlerTest once per backend; a TEST_P without an instantiation
// would not run at all.
INSTANTIATE_TEST_SUITE_P(Backends, HandlerTest,
                         testing::Values(Backend::Sqlite, Backend::Postgresql),
                         testing_support::nameOfBackend);

}  // namespace
