// The import file's reading, its all-or-nothing load, and the demo data.

#include "scratch_folder.h"
#include "test_databases.h"

#include <db/csv_import.h>
#include <db/csv_record.h>
#include <db/demo_data.h>
#include <db/store.h>

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <sstream>

namespace {

using namespace lumedra::service;

struct SplitCase {
  const char* line;
  std::vector<std::string> fields;
};

class CsvLineTest : public testing::TestWithParam<SplitCase> {};

TEST_P(CsvLineTest, SplitsIntoFields) {
  EXPECT_EQ(splitCsvLine(GetParam().line), GetParam().fields);
}

// Blanks around a field are trimmed, also outside its quotes. Quotes shield a comma, and a doubled
// quote inside them stands for one. Trailing commas count: "a,," gives three fields, the last two
// empty.
INSTANTIATE_TEST_SUITE_P(
    Lines, CsvLineTest,
    testing::Values(SplitCase{"a,b,c", {"a", "b", "c"}},
                    SplitCase{" a , b ,c ", {"a", "b", "c"}},
                    SplitCase{"a,,", {"a", "", ""}},
                    SplitCase{R"(x,"Peña, Ana",y)", {"x", "Peña, Ana", "y"}},
                    SplitCase{R"("say ""hi""",2)", {R"(say "hi")", "2"}},
                    SplitCase{R"( "q" ,z)", {"q", "z"}}));

// The splitter knows no line number and throws invalid_argument; through parseImport the same
// unclosed quote must come out as an ImportError that names its line, as the unclosed_quote row
// below checks.
TEST(CsvLine, RefusesAnUnclosedQuoteOrTextAfterIt) {
  EXPECT_THROW(splitCsvLine(R"(a,"open)"), std::invalid_argument);
  EXPECT_THROW(splitCsvLine(R"(a,"closed"tail,b)"), std::invalid_argument);
}

const char* const kGoodFile =
    "\xEF\xBB\xBF# exported from the branch system\n"
    "sucursal,12,\"Centro, Histórico\",150,300,450\r\n"
    "\n"
    "operador,12,José Núñez,Foráneo,1\n"
    "operador,12,Ana Ruiz,Local,0\n"
    "puntos,12,José Núñez,120.5,40\n"
    "historial,12,José Núñez,2026-11-30T23:59:59-06:00,98.5,12\n";

TEST(ImportFile, ReadsEveryKindOfRecordWithItsLine) {
  std::istringstream in(kGoodFile);
  const Dataset data = parseImport(in);
  ASSERT_EQ(data.branches.size(), 1u);
  EXPECT_EQ(data.branches[0].name, "Centro, Histórico");
  EXPECT_EQ(data.branches[0].goals, (Goals{150, 300, 450}));
  EXPECT_EQ(data.branches[0].line, 2);
  ASSERT_EQ(data.operators.size(), 2u);
  EXPECT_EQ(data.operators[0].tipo, "Foráneo");
  // Ana's last field is 0. She is still read as a record, marked inactive, and not skipped.
  EXPECT_FALSE(data.operators[1].active);
  ASSERT_EQ(data.points.size(), 1u);
  EXPECT_DOUBLE_EQ(data.points[0].reales, 120.5);
  EXPECT_EQ(data.points[0].line, 6);
  ASSERT_EQ(data.history.size(), 1u);
  // 23:59:59 on 30 November at -06:00, plus six hours, is 05:59:59 UTC on 1 December. The expected
  // value is built from calendar parts so that it does not lean on the time parser under test.
  EXPECT_EQ(data.history[0].moment, std::chrono::sys_days(std::chrono::year(2026) / 12 / 1) +
                                        std::chrono::hours(5) + std::chrono::minutes(59) +
                                        std::chrono::seconds(59));
  EXPECT_DOUBLE_EQ(data.history[0].reales, 98.5);
  EXPECT_DOUBLE_EQ(data.history[0].faltantes, 12);
  EXPECT_EQ(data.history[0].line, 7);
}

struct BadRowCase {
  // Becomes part of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  const char* row;
  const char* reason;  // part of the message
};

class BadRowTest : public testing::TestWithParam<BadRowCase> {};

// The bad row sits on line 3, between two good ones; the error names it.
TEST_P(BadRowTest, IsReportedWithItsLineNumber) {
  std::istringstream in(std::string("sucursal,1,Uno,1,2,3\n# note\n") + GetParam().row +
                        "\noperador,1,Eva,Local,1\n");
  try {
    parseImport(in);
    FAIL() << "accepted: " << GetParam().row;
  } catch (const ImportError& error) {
    const std::string message = error.what();
    EXPECT_EQ(message.rfind("line 3: ", 0), 0u) << message;
    EXPECT_NE(message.find(GetParam().reason), std::string::npos) << message;
    // The good first row must not be reported along with the bad one.
    EXPECT_EQ(message.find("line 1"), std::string::npos) << message;
  }
}

// Each row breaks one rule, and the reason checks that the right rule refused it. The decimal
// comma is quoted so that "12,5" arrives as one field and fails as a number, not on the field
// count. Foraneo fails for its missing accent, 02 for its leading zero, and nan although many
// number parsers take it.
INSTANTIATE_TEST_SUITE_P(
    Rows, BadRowTest,
    testing::Values(BadRowCase{"unknown_kind", "sucursales,1,Uno,1,2,3", "unknown record kind"},
                    BadRowCase{"too_few_fields", "sucursal,2,Dos,1,2", "takes 6 fields"},
                    BadRowCase{"too_many_fields", "operador,1,Eva,Local,1,9", "takes 5 fields"},
                    BadRowCase{"code_leading_zero", "sucursal,02,Dos,1,2,3", "branch code"},
                    BadRowCase{"code_not_number", "operador,uno,Eva,Local,1", "branch code"},
                    BadRowCase{"goal_fraction", "sucursal,2,Dos,1.5,2,3", "goal"},
                    BadRowCase{"empty_name", "sucursal,2,,1,2,3", "empty"},
                    BadRowCase{"unknown_type", "operador,1,Eva,Foraneo,1", "type"},
                    BadRowCase{"active_word", "operador,1,Eva,Local,yes", "active"},
                    BadRowCase{"decimal_comma", "puntos,1,Eva,\"12,5\",0", "points"},
                    BadRowCase{"points_nan", "puntos,1,Eva,nan,0", "points"},
                    BadRowCase{"unclosed_quote", "operador,1,\"Eva,Local,1", "quote"},
                    BadRowCase{"history_too_few_fields", "historial,1,Eva,2026-12-01T08:00:00Z,5",
                               "takes 6 fields"},
                    BadRowCase{"history_moment_not_a_time", "historial,1,Eva,ayer,5,0", "moment"},
                    BadRowCase{"history_impossible_date",
                               "historial,1,Eva,2026-02-30T08:00:00Z,5,0", "moment"},
                    BadRowCase{"history_fraction_of_second",
                               "historial,1,Eva,2026-12-01T08:00:00.5Z,5,0", "moment"},
                    BadRowCase{"history_points_not_number",
                               "historial,1,Eva,2026-12-01T08:00:00Z,cinco,0", "points"},
                    BadRowCase{"history_code_not_number",
                               "historial,uno,Eva,2026-12-01T08:00:00Z,5,0", "branch code"},
                    BadRowCase{"history_empty_name", "historial,1,,2026-12-01T08:00:00Z,5,0",
                               "empty"}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST(ImportFile, ListsEveryBadLine) {
  std::istringstream in("sucursal,x,A,1,2,3\nsucursal,1,B,1,2,3\npuntos,1,B\n");
  try {
    parseImport(in);
    FAIL();
  } catch (const ImportError& error) {
    EXPECT_STREQ(error.what(),
                 "line 1: branch code \"x\" is not a decimal integer\n"
                 "line 3: puntos takes 5 fields, not 3\n");
  }
}

class LoadTest : public testing::TestWithParam<Backend> {};

TEST_P(LoadTest, AFileRefusedByTheDatabaseLoadsNothing) {
  // Declared before the store, so it is destroyed after it and the store is closed before its
  // folder goes.
  ScratchFolder folder;
  LUMEDRA_EMPTY_DATABASE_OR_SKIP(config, GetParam(), folder, "import_test");
  Store store(*config);
  // Each row is well formed by itself, so parsing passes. Branch 6 is declared nowhere, which
  // comes out when the rows are loaded.
  std::istringstream in("sucursal,5,Cinco,1,2,3\n"
                        "operador,5,Eva,Local,1\n"
                        "operador,6,Sin Sucursal,Local,1\n");
  // Parsed outside the try block: a refusal by the parser would fail the test instead of being
  // taken for the database's.
  const Dataset data = parseImport(in);
  try {
    store.load(data);
    FAIL() << "an operator of an unknown branch was loaded";
  } catch (const LoadError& error) {
    EXPECT_EQ(std::string(error.what()).rfind("line 3: operator", 0), 0u) << error.what();
  }
  // Branch 5 and Eva preceded the bad row and were valid; finding the store empty shows that they
  // were undone too.
  EXPECT_TRUE(store.isEmpty());
}

TEST_P(LoadTest, LoadingTwiceUpdatesInPlace) {
  ScratchFolder folder;
  LUMEDRA_EMPTY_DATABASE_OR_SKIP(config, GetParam(), folder, "import_test");
  Store store(*config);
  std::istringstream first(kGoodFile);
  store.load(parseImport(first));
  // The second file has no operator row, so its points rely on José from the first load. Branch 12
  // comes again with a new name and new goals.
  std::istringstream second("sucursal,12,Centro,10,20,30\npuntos,12,José Núñez,7,8\n");
  store.load(parseImport(second));
  // Still one branch: the code identifies it, and the new name replaces the old one.
  ASSERT_EQ(store.branches().size(), 1u);
  EXPECT_EQ(store.branches()[0].name, "Centro");
  EXPECT_EQ(store.goals("12"), (Goals{10, 20, 30}));
  const auto points = store.points("12", "Todos");
  ASSERT_EQ(points.size(), 1u);  // Ana Ruiz is inactive
  // 7 takes the place of 120.5; the two loads are not added up.
  EXPECT_DOUBLE_EQ(points[0].reales, 7);
}

INSTANTIATE_TEST_SUITE_P(Backends, LoadTest,
                         testing::Values(Backend::Sqlite, Backend::Postgresql),
                         testing_support::nameOfBackend);

// ---- demo data ---------------------------------------------------------------

// 0 below the first goal, 1 from the first, 2 from the second, 3 from the third.
int goalClass(double points, const Goals& goals) {
  // Tested from the highest goal down, and a goal that is exactly met counts as reached. With
  // goals 150, 300 and 450, 300 points give 2 and 299.5 give 1. The goals must rise in this order,
  // which the demo test checks before it calls this.
  return points >= static_cast<double>(goals.ideal)    ? 3
         : points >= static_cast<double>(goals.optima) ? 2
         : points >= static_cast<double>(goals.base)   ? 1
                                                        : 0;
}

TEST(DemoData, ThreeBranchesWhoseOperatorsShowEveryGoalClass) {
  const Dataset data = demoDataset();
  ASSERT_EQ(data.branches.size(), 3u);
  for (const BranchRecord& branch : data.branches) {
    SCOPED_TRACE(branch.name);
    // The round trip through a number changes a code with a leading zero ("02" comes back as "2"),
    // so this holds the demo codes to the plain decimal form that the import asks for.
    EXPECT_EQ(std::to_string(std::stoll(branch.code)), branch.code);
    EXPECT_LT(branch.goals.base, branch.goals.optima);
    EXPECT_LT(branch.goals.optima, branch.goals.ideal);
    EXPECT_LE(branch.goals.ideal, 600);
    std::set<std::string> tipos;
    // A set, so the limits of 12 and 25 below count distinct names within the branch.
    std::set<std::string> names;
    bool accented = false;
    for (const OperatorRecord& op : data.operators) {
      if (op.branch != branch.code) continue;
      tipos.insert(op.tipo);
      names.insert(op.name);
      // 0xC3 is the first byte in UTF-8 of the letters from À to ÿ, among them á, é and ñ, so
      // finding it means the name has an accented letter of that range.
      accented = accented || op.name.find_first_of("\xC3") != std::string::npos;
    }
    EXPECT_GE(names.size(), 12u);
    EXPECT_LE(names.size(), 25u);
    // Equality asks for both types in every branch and refuses any other spelling.
    EXPECT_EQ(tipos, (std::set<std::string>{"Local", "Foráneo"}));
    EXPECT_TRUE(accented);
    std::set<int> classes;
    for (const PointsRecord& points : data.points) {
      if (points.branch != branch.code) continue;
      // An operator counts twice, with the points held now and with those still expected added.
      // With goals 150, 300 and 450, 140 points and 40 expected would give classes 0 and 1.
      classes.insert(goalClass(points.reales, branch.goals));
      classes.insert(goalClass(points.reales + points.faltantes, branch.goals));
      EXPECT_LE(points.reales + points.faltantes, 600);
    }
    // Checked per branch, so one branch cannot make up for a class that another lacks.
    EXPECT_EQ(classes, (std::set<int>{0, 1, 2, 3}));
  }
}

}  // namespace
