/*
 * Checks how consultaOperadoresState turns three goals into segment colours and into chart bands,
 * without opening a window. Each test function builds its own state, writes the goals through
 * setGoals, then calls the one method under test and compares what it left in the record or in
 * bandasMetas. Expected colours cross the data table as Named numbers, since a row exists before
 * any state does, and colorOf turns them back into that state's own colours.
 */
#include "components/consultaOperadoresState.h"

#include <QTest>

#include <limits>

using Color = std::optional<ArgbColor>;
Q_DECLARE_METATYPE(Color)

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The state's colours, by name, for readable rows.
enum Named { None, Red, MetaBase, MetaOptima, MetaIdeal, ProyBajo, ProyBase, ProyOptima, ProyIdeal };

// Takes the state because the colours other than Red are read from its members. None, like any
// number not listed, gives an empty colour, which is what a segment without a usable value is
// expected to hold.
Color colorOf(const consultaOperadoresState& state, int named) {
  switch (named) {
    case Red: return consultaOperadoresState::kColorDebajo;
    case MetaBase: return state.colorMetaBase;
    case MetaOptima: return state.colorMetaOptima;
    case MetaIdeal: return state.colorMetaIdeal;
    case ProyBajo: return state.colorProyectadoBajo;
    case ProyBase: return state.colorProyectadoBase;
    case ProyOptima: return state.colorProyectadoOptima;
    case ProyIdeal: return state.colorProyectadoIdeal;
    default: return std::nullopt;
  }
}

// Replaces the three goals together inside setState. It calls neither asignaColores nor
// generaLimitesGrafica, so a test has to call the one it needs afterwards.
void setGoals(consultaOperadoresState& state, std::int64_t base, std::int64_t optima, std::int64_t ideal) {
  state.setState([&] { state.metasSucursal = metas{base, optima, ideal}; });
}

}  // namespace

class GoalColorsTest : public QObject {
  Q_OBJECT

 private slots:
  // barra is judged by the real points alone, proyectado by real plus missing. With goals 100, 200
  // and 300, real 80 and missing 30, the bar stays red while the projection, 110, takes the first
  // goal's colour. A goal counts as reached on equality.
  void segmentsTakeTheHighestGoalReached_data() {
    QTest::addColumn<qint64>("base");
    QTest::addColumn<qint64>("optima");
    QTest::addColumn<qint64>("ideal");
    QTest::addColumn<double>("real");
    QTest::addColumn<double>("missing");
    QTest::addColumn<int>("barra");
    QTest::addColumn<int>("proyectado");

    QTest::newRow("just below the first") << 100LL << 200LL << 300LL << 99.5 << 0.0 << int(Red) << int(ProyBajo);
    QTest::newRow("exactly the first") << 100LL << 200LL << 300LL << 100.0 << 0.0 << int(MetaBase) << int(ProyBase);
    QTest::newRow("exactly the second") << 100LL << 200LL << 300LL << 200.0 << 0.0 << int(MetaOptima) << int(ProyOptima);
    QTest::newRow("exactly the third") << 100LL << 200LL << 300LL << 300.0 << 0.0 << int(MetaIdeal) << int(ProyIdeal);
    QTest::newRow("beyond the third") << 100LL << 200LL << 300LL << 1000.0 << 0.0 << int(MetaIdeal) << int(ProyIdeal);
    QTest::newRow("projection crosses the first") << 100LL << 200LL << 300LL << 80.0 << 30.0 << int(Red) << int(ProyBase);
    QTest::newRow("nothing yet") << 100LL << 200LL << 300LL << 0.0 << 0.0 << int(Red) << int(ProyBajo);
    // With equal goals there is no middle step: 99 is below all three, and 100 reaches all three
    // at once and takes the highest colour.
    QTest::newRow("equal goals, below") << 100LL << 100LL << 100LL << 99.0 << 0.0 << int(Red) << int(ProyBajo);
    QTest::newRow("equal goals, reached") << 100LL << 100LL << 100LL << 100.0 << 0.0 << int(MetaIdeal) << int(ProyIdeal);
    // Goals need not ascend. 75 is past the second goal, 50, but short of the first, 100, and
    // being below the first decides: red. 120 passes both and takes the second's colour.
    QTest::newRow("unordered goals, below") << 100LL << 50LL << 200LL << 75.0 << 0.0 << int(Red) << int(ProyBajo);
    QTest::newRow("unordered goals, from the second") << 100LL << 50LL << 200LL << 120.0 << 0.0 << int(MetaOptima) << int(ProyOptima);
    // Not a number plus 5 is still not a number, so both segments stay without colour instead of
    // falling to red.
    QTest::newRow("not a number") << 100LL << 200LL << 300LL << kNaN << 5.0 << int(None) << int(None);
    QTest::newRow("infinite") << 100LL << 200LL << 300LL << kInf << 5.0 << int(MetaIdeal) << int(ProyIdeal);
    // Infinity plus minus infinity is not a number, so only the projection loses its colour; the
    // bar still counts as beyond the third goal.
    QTest::newRow("infinities cancel") << 100LL << 200LL << 300LL << kInf << -kInf << int(MetaIdeal) << int(None);
  }

  void segmentsTakeTheHighestGoalReached() {
    QFETCH(qint64, base);
    QFETCH(qint64, optima);
    QFETCH(qint64, ideal);
    QFETCH(double, real);
    QFETCH(double, missing);
    QFETCH(int, barra);
    QFETCH(int, proyectado);
    consultaOperadoresState state(std::chrono::hours(1));
    setGoals(state, base, optima, ideal);
    operadores record;
    record.puntos_reales = real;
    record.puntos_faltantes = missing;
    state.asignaColores(record);
    QCOMPARE(record.colorBarra, colorOf(state, barra));
    QCOMPARE(record.colorProyectado, colorOf(state, proyectado));
  }

  // A band reaches one unit to each side of its goal, 149 to 151 for 150. At the limits of qint64
  // that unit does not exist, and signed overflow is undefined, so the edge must stay at the
  // limit.
  void bandsSurroundEachGoal_data() {
    QTest::addColumn<qint64>("level");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("end");
    constexpr auto kMax = std::numeric_limits<qint64>::max();
    constexpr auto kMin = std::numeric_limits<qint64>::min();
    QTest::newRow("ordinary") << 150LL << 149LL << 151LL;
    QTest::newRow("zero") << 0LL << -1LL << 1LL;
    QTest::newRow("largest level saturates") << kMax << kMax - 1 << kMax;
    QTest::newRow("smallest level saturates") << kMin << kMin << kMin + 1;
  }

  void bandsSurroundEachGoal() {
    QFETCH(qint64, level);
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    consultaOperadoresState state(std::chrono::hours(1));
    // Only the first goal varies; 200 and 300 stay fixed to show that an extreme first level
    // leaves the other bands alone.
    setGoals(state, level, 200, 300);
    state.generaLimitesGrafica();
    state.generaLimitesGrafica();  // rebuilt, not appended
    QCOMPARE(state.bandasMetas.size(), 3);
    QCOMPARE(state.bandasMetas[0].start, start);
    QCOMPARE(state.bandasMetas[0].end, end);
    QCOMPARE(state.bandasMetas[0].color, state.colorMetaBase);
    QCOMPARE(state.bandasMetas[1].start, 199);
    QCOMPARE(state.bandasMetas[1].end, 201);
    QCOMPARE(state.bandasMetas[1].color, state.colorMetaOptima);
    QCOMPARE(state.bandasMetas[2].start, 299);
    QCOMPARE(state.bandasMetas[2].color, state.colorMetaIdeal);
    QVERIFY(!state.bandasMetas[0].text);
    QCOMPARE(state.bandasMetas[0].layer, PlotBand::Layer::BehindSeries);
  }
};

QTEST_GUILESS_MAIN(GoalColorsTest)
#include "goal_colors_test.moc"
