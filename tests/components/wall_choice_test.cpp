// What the wall's three preference keys hold, as the dashboard reads them back:
// a value that does not hold up is left out whole, with one line on standard
// output, and never half used.

#include "components/wall_choice.h"
#include "support/stdout_capture.h"
#include "theme_locale/app_theme.h"

#include <QTest>

namespace {

// Rows for both the reads and the view expansion. The second has no code at all; the third is " 27
// " with blanks around it, yet the tests store plain "27" and expect it accepted, so the match has
// to ignore those blanks.
QList<sucursales> branchList() {
  return {{QStringLiteral("12"), QStringLiteral("Centro")},
          {std::nullopt, QStringLiteral("Sin código")},
          {QStringLiteral(" 27 "), QStringLiteral("Norte")},
          {QStringLiteral("31"), QStringLiteral("Sur")}};
}

}  // namespace

class WallChoiceTest : public QObject {
  Q_OBJECT

  QSettings* store_ = nullptr;

 private slots:
  // Qt Test calls this before each test function and again before each data row, so no row sees
  // the keys a previous row wrote.
  void init() {
    store_ = AppTheme::initialize();
    store_->clear();
  }

  // An empty store is an ordinary first start, not a bad value: the choice is incomplete, starting
  // at open is off, and nothing is printed.
  void nothingStoredIsNoWallAndNoLine() {
    StdoutCapture output;
    const WallChoice choice = WallChoice::read(*store_, branchList());
    QVERIFY(!choice.isComplete());
    QVERIFY(!choice.alIniciar);
    QCOMPARE(output.text(), QByteArray());
  }

  // Most rows spoil one key and keep the other two good. The expectations then show that a refused
  // key empties its own field only, while its neighbours are still read.
  void storedValuesAreReadBack_data() {
    QTest::addColumn<QVariant>("branches");
    QTest::addColumn<QVariant>("filters");
    QTest::addColumn<QVariant>("atOpen");
    QTest::addColumn<QStringList>("expectedBranches");  // "code:seconds"
    QTest::addColumn<QStringList>("expectedFilters");
    QTest::addColumn<bool>("expectedAtOpen");
    QTest::addColumn<int>("lines");

    // 5 and 1800 are the ends of the accepted range, and the rows with 4 and 1801 pin the other
    // side of each. Naming 27 before 12, against the order of branchList(), also shows that
    // reading keeps the stored order.
    const QVariant good = QStringLiteral(R"([{"sucursal":"27","segundos":5},{"sucursal":"12","segundos":1800}])");
    const QVariant filters = QStringLiteral(R"(["Foráneo","Local"])");
    const QVariant yes = QStringLiteral("true");
    const QStringList goodBranches = {"27:5", "12:1800"};
    const QStringList goodFilters = {"Foráneo", "Local"};
    QTest::newRow("all good") << good << filters << yes << goodBranches << goodFilters << true << 0;
    QTest::newRow("false") << good << filters << QVariant(QStringLiteral("false")) << goodBranches << goodFilters
                           << false << 0;
    QTest::newRow("not JSON") << QVariant(QStringLiteral("[{")) << filters << yes << QStringList() << goodFilters
                              << true << 1;
    QTest::newRow("not a list") << QVariant(QStringLiteral(R"({"sucursal":"12"})")) << filters << yes
                                << QStringList() << goodFilters << true << 1;
    QTest::newRow("4 seconds") << QVariant(QStringLiteral(R"([{"sucursal":"12","segundos":4}])")) << filters << yes
                               << QStringList() << goodFilters << true << 1;
    QTest::newRow("1801 seconds") << QVariant(QStringLiteral(R"([{"sucursal":"12","segundos":1801}])")) << filters
                                  << yes << QStringList() << goodFilters << true << 1;
    QTest::newRow("seconds as text") << QVariant(QStringLiteral(R"([{"sucursal":"12","segundos":"30"}])"))
                                     << filters << yes << QStringList() << goodFilters << true << 1;
    // 30.5 lies within 5 to 1800, so the fraction alone is what gets it refused.
    QTest::newRow("seconds with a fraction") << QVariant(QStringLiteral(R"([{"sucursal":"12","segundos":30.5}])"))
                                             << filters << yes << QStringList() << goodFilters << true << 1;
    // The entry for 12 would pass by itself. The unlisted 99 still empties the whole list, because
    // a wall with some of its branches missing would be a half-used value.
    QTest::newRow("a branch not listed, with a good one")
        << QVariant(QStringLiteral(R"([{"sucursal":"12","segundos":30},{"sucursal":"99","segundos":30}])"))
        << filters << yes << QStringList() << goodFilters << true << 1;
    // "Local" is a known filter, but "Todas" is not, so both are dropped and one line is printed.
    QTest::newRow("a filter unknown") << good << QVariant(QStringLiteral(R"(["Local","Todas"])")) << yes
                                      << goodBranches << QStringList() << true << 1;
    QTest::newRow("filters not a list") << good << QVariant(QStringLiteral("Local")) << yes << goodBranches
                                        << QStringList() << true << 1;
    // A text that is neither "true" nor "false" falls back to false, so a damaged value cannot
    // start the wall.
    QTest::newRow("at open neither true nor false") << good << filters << QVariant(QStringLiteral("sí"))
                                                    << goodBranches << goodFilters << false << 1;
    // 12 is a listed code, so the branch is not what fails here: a bare number is no list of
    // branches.
    QTest::newRow("a number, not a text") << QVariant(12) << filters << yes << QStringList() << goodFilters << true
                                          << 1;
  }

  void storedValuesAreReadBack() {
    QFETCH(QVariant, branches);
    QFETCH(QVariant, filters);
    QFETCH(QVariant, atOpen);
    QFETCH(QStringList, expectedBranches);
    QFETCH(QStringList, expectedFilters);
    QFETCH(bool, expectedAtOpen);
    QFETCH(int, lines);
    store_->setValue(WallChoice::kSucursalesKey, branches);
    store_->setValue(WallChoice::kFiltrosKey, filters);
    store_->setValue(WallChoice::kAlIniciarKey, atOpen);

    // The capture opens after the keys are written and just before the read, so the lines counted
    // below come from reading.
    StdoutCapture output;
    const WallChoice choice = WallChoice::read(*store_, branchList());
    QStringList read;
    for (const auto& branch : choice.sucursales) read.append(branch.sucursal + u':' + QString::number(branch.segundos));
    QCOMPARE(read, expectedBranches);
    QCOMPARE(choice.filtros, expectedFilters);
    QCOMPARE(choice.alIniciar, expectedAtOpen);
    const QByteArray printed = output.text();
    QCOMPARE(printed.count('\n'), lines);
    // The prefix stops inside the key's name, so one check fits whichever of the three keys was
    // refused.
    if (lines > 0) QVERIFY2(printed.startsWith("Preferencia \"pared"), printed.constData());
  }

  // The write side is compared as exact text: compact JSON, members in this order, and "true" as a
  // text. A change of spacing or type would alter what is kept in the store.
  void storedAsTheKeysSay() {
    WallChoice choice;
    choice.sucursales = {{QStringLiteral("12"), 30}, {QStringLiteral("27"), 600}};
    choice.filtros = {QStringLiteral("Foráneo")};
    choice.alIniciar = true;
    choice.store(*store_);
    QCOMPARE(store_->value(WallChoice::kSucursalesKey).toString(),
             QStringLiteral(R"([{"sucursal":"12","segundos":30},{"sucursal":"27","segundos":600}])"));
    QCOMPARE(store_->value(WallChoice::kFiltrosKey).toString(), QStringLiteral(R"(["Foráneo"])"));
    QCOMPARE(store_->value(WallChoice::kAlIniciarKey).toString(), QStringLiteral("true"));
    // Beside the dashboard's own keys, never in them.
    QVERIFY(!store_->contains(QStringLiteral("sucursalFiltro")));
    QVERIFY(!store_->contains(QStringLiteral("filtro")));
  }

  // Branch by branch in the list's order, whatever order they were checked
  // in; filters in the toolbar's order; each view as long as its branch says.
  void viewsFollowTheListAndTheToolbar() {
    WallChoice choice;
    choice.sucursales = {{QStringLiteral("31"), 5}, {QStringLiteral("12"), 60}};
    choice.filtros = {QStringLiteral("Todos"), QStringLiteral("Local")};
    QStringList views;
    for (const WallView& view : choice.views(branchList())) {
      // The three-text arg() fills %1 to %3 in one go, and the count then takes %4. The cast makes
      // the result whole seconds whatever unit the view keeps.
      views.append(QStringLiteral("%1 %2 %3 %4s")
                       .arg(view.sucursal, view.nombre, view.tipo)
                       .arg(std::chrono::duration_cast<std::chrono::seconds>(view.duracion).count()));
    }
    QCOMPARE(views, QStringList({"12 Centro Local 60s", "12 Centro Todos 60s", "31 Sur Local 5s",
                                 "31 Sur Todos 5s"}));
  }
};

QTEST_GUILESS_MAIN(WallChoiceTest)
#include "wall_choice_test.moc"
