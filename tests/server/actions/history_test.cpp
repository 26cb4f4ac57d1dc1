// consultaHistorial over a real store, on SQLite and on PostgreSQL: the
// periods in a zone whose clocks change (Mexico City kept summer time until
// 2022), the previous period "to date" cut at its end, and rows of other
// periods never counted.

#include "scratch_folder.h"
#include "test_databases.h"

#include <actions/databases.h>
#include <actions/request_handler.h>
#include <core/utc_time.h>

#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace lumedra::service;
using nlohmann::json;

constexpr const char* kDbHost = "localhost,1433";
constexpr const char* kZone = "America/Mexico_City";

Seconds at(const char* text) {
  return std::chrono::floor<std::chrono::seconds>(*parseTime(text));
}

HistoryRecord past(const char* name, const char* moment, double reales) {
  return {"12", name, at(moment), reales, 0, 0};
}

Dataset sampleData() {
  Dataset data;
  data.branches = {{"12", "Centro", {150, 300, 450}, 0}};
  data.operators = {{"12", "Ana Ruiz", "Local", true, 0},
                    {"12", "Bruno Peña", "Foráneo", true, 0},
                    {"12", "Carla Baja", "Local", false, 0},
                    {"12", "Dora Sin Puntos", "Foráneo", true, 0}};
  data.points = {{"12", "Ana Ruiz", 310.5, 20, 0}, {"12", "Bruno Peña", 320, 40, 0}};
  data.history = {
      // Bruno: January only, and the last day of December.
      past("Bruno Peña", "2020-12-31T23:00:00-06:00", 999),
      past("Bruno Peña", "2021-01-15T12:00:00-06:00", 50),
      // Ana: January's close, February's, the same moment of February as
      // 10 March 09:30 and the second after it, and a row early in March.
      past("Ana Ruiz", "2021-01-31T20:00:00-06:00", 402),
      past("Ana Ruiz", "2021-02-10T09:30:00-06:00", 120),
      past("Ana Ruiz", "2021-02-10T09:30:01-06:00", 121),
      past("Ana Ruiz", "2021-02-27T10:00:00-06:00", 280),
      past("Ana Ruiz", "2021-02-28T23:59:59-06:00", 377.5),
      past("Ana Ruiz", "2021-03-02T08:00:00-06:00", 150),
      // Ana, the week of 29 March: on Wednesday, then the day before the
      // spring change, then 4 April (23 hours: 02:00 became 03:00).
      past("Ana Ruiz", "2021-03-31T11:00:00-06:00", 30),
      past("Ana Ruiz", "2021-04-03T23:59:59-06:00", 500),
      past("Ana Ruiz", "2021-04-04T10:30:00-05:00", 60),
      past("Ana Ruiz", "2021-04-04T10:30:01-05:00", 61),
      past("Ana Ruiz", "2021-04-04T23:30:00-05:00", 90),
      // Ana, 31 October (25 hours: 02:00 became 01:00): at the first 01:30,
      // then 08:30 after the change and the second after it.
      past("Ana Ruiz", "2021-10-31T01:30:00-05:00", 65),
      past("Ana Ruiz", "2021-10-31T08:30:00-06:00", 70),
      past("Ana Ruiz", "2021-10-31T08:30:01-06:00", 71),
  };
  return data;
}

struct HistoryCase {
  const char* name;
  PointsPeriod period;
  const char* now;
  json request;        // beside db_host and action
  const char* answer;  // the whole body, members in this order
};

const std::vector<HistoryCase> kCases = {
    // 30 days and 9.5 hours into March is past February's end: February is
    // read to its end, not into March (150 would show).
    {"february_cut_at_its_end", PointsPeriod::Month, "2021-03-31T09:30:00-06:00",
     {{"sucursal", "12"}, {"tipo", "Todos"}, {"periodos", 2}},
     R"({"sucursal":"12","tipo":"Todos","periodo":"month",
         "inicio":"2021-03-01T00:00:00-06:00","ahora":"2021-03-31T09:30:00-06:00",
         "anteriores":["2021-02-01T00:00:00-06:00","2021-01-01T00:00:00-06:00"],
         "operadores":[
          {"nombre_operador":"Ana Ruiz","puntos_reales":310.5,"mismo_momento_anterior":377.5,
           "cierres":[377.5,402.0]},
          {"nombre_operador":"Bruno Peña","puntos_reales":320.0,"mismo_momento_anterior":null,
           "cierres":[null,50.0]},
          {"nombre_operador":"Dora Sin Puntos","puntos_reales":0.0,
           "mismo_momento_anterior":null,"cierres":[null,null]}]})"},
    // At the same moment counts; the second after does not. Bruno's January
    // row is not February's.
    {"same_moment_of_the_month_before", PointsPeriod::Month, "2021-03-10T09:30:00-06:00",
     {{"sucursal", " 12 "}, {"tipo", "Todos"}, {"periodos", 1}},
     R"({"sucursal":"12","tipo":"Todos","periodo":"month",
         "inicio":"2021-03-01T00:00:00-06:00","ahora":"2021-03-10T09:30:00-06:00",
         "anteriores":["2021-02-01T00:00:00-06:00"],
         "operadores":[
          {"nombre_operador":"Ana Ruiz","puntos_reales":310.5,"mismo_momento_anterior":120.0,
           "cierres":[377.5]},
          {"nombre_operador":"Bruno Peña","puntos_reales":320.0,"mismo_momento_anterior":null,
           "cierres":[null]},
          {"nombre_operador":"Dora Sin Puntos","puntos_reales":0.0,
           "mismo_momento_anterior":null,"cierres":[null]}]})"},
    // 9.5 hours into 5 April is 10:30 of the 23-hour 4 April; 3 April's row
    // is not 4 April's.
    {"day_after_a_day_of_23_hours", PointsPeriod::Day, "2021-04-05T09:30:00-05:00",
     {{"sucursal", "12"}, {"tipo", "Local"}, {"periodos", 2}},
     R"({"sucursal":"12","tipo":"Local","periodo":"day",
         "inicio":"2021-04-05T00:00:00-05:00","ahora":"2021-04-05T09:30:00-05:00",
         "anteriores":["2021-04-04T00:00:00-06:00","2021-04-03T00:00:00-06:00"],
         "operadores":[
          {"nombre_operador":"Ana Ruiz","puntos_reales":310.5,"mismo_momento_anterior":60.0,
           "cierres":[90.0,500.0]}]})"},
    // 9.5 hours into 1 November is 08:30 of the 25-hour 31 October.
    {"day_after_a_day_of_25_hours", PointsPeriod::Day, "2021-11-01T09:30:00-06:00",
     {{"sucursal", "12"}, {"tipo", "Local"}, {"periodos", 1}},
     R"({"sucursal":"12","tipo":"Local","periodo":"day",
         "inicio":"2021-11-01T00:00:00-06:00","ahora":"2021-11-01T09:30:00-06:00",
         "anteriores":["2021-10-31T00:00:00-05:00"],
         "operadores":[
          {"nombre_operador":"Ana Ruiz","puntos_reales":310.5,"mismo_momento_anterior":70.0,
           "cierres":[71.0]}]})"},
    // Weeks from Monday: the week of 29 March holds 4 April.
    {"week", PointsPeriod::Week, "2021-04-07T12:00:00-05:00",
     {{"sucursal", "12"}, {"tipo", "Foráneo"}, {"periodos", 2}},
     R"({"sucursal":"12","tipo":"Foráneo","periodo":"week",
         "inicio":"2021-04-05T00:00:00-05:00","ahora":"2021-04-07T12:00:00-05:00",
         "anteriores":["2021-03-29T00:00:00-06:00","2021-03-22T00:00:00-06:00"],
         "operadores":[
          {"nombre_operador":"Bruno Peña","puntos_reales":320.0,"mismo_momento_anterior":null,
           "cierres":[null,null]},
          {"nombre_operador":"Dora Sin Puntos","puntos_reales":0.0,
           "mismo_momento_anterior":null,"cierres":[null,null]}]})"},
    {"week_to_date", PointsPeriod::Week, "2021-04-07T12:00:00-05:00",
     {{"sucursal", "12"}, {"tipo", "Local"}, {"periodos", 1}},
     R"({"sucursal":"12","tipo":"Local","periodo":"week",
         "inicio":"2021-04-05T00:00:00-05:00","ahora":"2021-04-07T12:00:00-05:00",
         "anteriores":["2021-03-29T00:00:00-06:00"],
         "operadores":[
          {"nombre_operador":"Ana Ruiz","puntos_reales":310.5,"mismo_momento_anterior":30.0,
           "cierres":[90.0]}]})"},
};

class HistoryTest : public testing::TestWithParam<std::tuple<Backend, HistoryCase>> {
protected:
  void SetUp() override {
    LUMEDRA_EMPTY_DATABASE_OR_SKIP(config, std::get<0>(GetParam()), folder_, "history_test");
    config_ = *config;
    config_.history.timeZone = kZone;
    // Loaded long after every row asked about, within the rows' 800 days.
    config_.history.fixedNow = at("2022-06-01T00:00:00Z");
    Store(config_).load(sampleData());
  }

  Answer ask(PointsPeriod period, const char* now, const json& members) {
    DatabaseConfig asking = config_;
    asking.history.period = period;
    asking.history.fixedNow = at(now);
    databases_.add(kDbHost, std::make_unique<Store>(asking));
    json body = {{"db_host", kDbHost}, {"action", "consultaHistorial"}};
    body.update(members);
    return handleRequest(body.dump(), databases_);
  }

  ScratchFolder folder_;
  DatabaseConfig config_;
  boost::asio::io_context io_;
  Databases databases_{io_.get_executor()};
};

TEST_P(HistoryTest, AnswersThePeriodsAndEachOperatorsHistory) {
  const HistoryCase& c = std::get<1>(GetParam());
  const Answer answer = ask(c.period, c.now, c.request);
  ASSERT_EQ(answer.status, 200) << answer.body;
  // Byte for byte: members in the documented order, 50.0 never as 50.
  EXPECT_EQ(answer.body, nlohmann::ordered_json::parse(c.answer).dump());
}

INSTANTIATE_TEST_SUITE_P(Periods, HistoryTest,
                         testing::Combine(testing::Values(Backend::Sqlite, Backend::Postgresql),
                                          testing::ValuesIn(kCases)),
                         testing_support::nameOfBackendAndCase<HistoryCase>);

}  // namespace
