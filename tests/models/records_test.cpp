/*
 * Feeds small JSON objects to the fromJson readers of sucursales, operadores and metas and
 * compares the records that come back. Text is kept as it is, and numbers may arrive as JSON
 * numbers or as text. A member without a value tests false, while a value of the wrong kind raises
 * AppError. Each test stands alone and shares no state.
 */
#include "backend/app_error.h"
#include "models/metasModel.h"
#include "models/operadoresModel.h"
#include "models/sucursalesModel.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

TEST(SucursalesTest, ReadsCodeAndNameUnchanged) {
  const auto record = sucursales::fromJson(json::parse(R"({"sucursal":" 7 ","nombre_sucursal":"Centro"})"));
  EXPECT_EQ(record.sucursal, QStringLiteral(" 7 "));
  EXPECT_EQ(record.nombre_sucursal, QStringLiteral("Centro"));
}

TEST(SucursalesTest, MissingCodeHasNoValueAndNumericCodeFails) {
  // The absent code is tested as a condition, not compared with an empty text, so "absent" stays
  // distinct from "empty".
  EXPECT_FALSE(sucursales::fromJson(json::parse(R"({"nombre_sucursal":"X"})")).sucursal);
  EXPECT_THROW(sucursales::fromJson(json::parse(R"({"sucursal":12})")), AppError);
  EXPECT_THROW(sucursales::fromJson(json::parse("[]")), AppError);
}

TEST(OperadoresTest, ReadsPointsAndLeavesColoursUnset) {
  const auto record = operadores::fromJson(
      json::parse(R"({"nombre_operador":"José","puntos_reales":"12.5","puntos_faltantes":3})"));
  EXPECT_EQ(record.nombre_operador, QStringLiteral("José"));
  EXPECT_EQ(record.puntos_reales, 12.5);
  EXPECT_EQ(record.puntos_faltantes, 3.0);
  EXPECT_FALSE(record.colorBarra);
  EXPECT_FALSE(record.colorProyectado);
}

TEST(OperadoresTest, FirstBadMemberDecides) {
  // The name is read first, so its error wins over the bad points.
  try {
    operadores::fromJson(json::parse(R"({"nombre_operador":1,"puntos_reales":"x"})"));
    FAIL();
  } catch (const AppError& error) {
    EXPECT_TRUE(error.text().contains(QStringLiteral("nombre_operador")));
  }
}

// Truncation goes toward zero: 1500.9 gives 1500 and "-3.7" gives -3, where rounding down would
// give -4. "Infinity" has no integer to truncate to, so it throws.
TEST(MetasTest, TruncatesEachLevel) {
  const auto record =
      metas::fromJson(json::parse(R"({"meta_base":1500.9,"meta_optima":"-3.7","meta_ideal":"1e3"})"));
  EXPECT_EQ(record.meta_base, 1500);
  EXPECT_EQ(record.meta_optima, -3);
  EXPECT_EQ(record.meta_ideal, 1000);
  EXPECT_THROW(metas::fromJson(json::parse(R"({"meta_base":"Infinity","meta_optima":1,"meta_ideal":1})")),
               AppError);
}

}  // namespace
