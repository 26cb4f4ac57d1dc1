// The shown points as a table of texts, and that table as spreadsheets take
// it in, without any widget.

#include "components/points_table.h"
#include "components/text_table.h"

#include <QTest>

// oneRow puts the cell under test first and a plain "1" after it, so a separator that leaks out of
// the cell shows up as a shifted column.
class PointsTableTest : public QObject {
  Q_OBJECT

  static TextTable oneRow(const QString& cell) { return {{"Título"}, {"A", "B"}, {{cell, "1"}}}; }

 private slots:
  // A spreadsheet would take a text starting with one of these characters as a formula, so an
  // apostrophe goes before it. Only the first character matters: "Ana=1" is left alone.
  void formulasAreNeutralised_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cell");
    QTest::newRow("equals") << "=1+1" << "'=1+1";
    QTest::newRow("plus") << "+34 600" << "'+34 600";
    QTest::newRow("minus") << "-2" << "'-2";
    QTest::newRow("at") << "@SUMA(A1)" << "'@SUMA(A1)";
    QTest::newRow("tab first") << "\t=1" << "'\t=1";
    QTest::newRow("carriage return first") << "\r=1" << "'\r=1";
    QTest::newRow("sign later") << "Ana=1" << "Ana=1";
    QTest::newRow("accents") << "Ñuño Foráneo" << "Ñuño Foráneo";
    QTest::newRow("empty") << "" << "";
  }
  void formulasAreNeutralised() {
    QFETCH(QString, text);
    QFETCH(QString, cell);
    QCOMPARE(spreadsheetText(text), cell);
  }

  // Digits are as many as it takes to read the same double back, hence 3.3000000000000003 for 1.1
  // + 2.2. Large values stay out of exponent notation, and a negative number gets no apostrophe,
  // unlike the text "-2".
  void numbersAreExactWithoutSeparators_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << 150.0 << "150";
    QTest::newRow("millions") << 2500000.0 << "2500000";
    QTest::newRow("millions and a half") << 1234567.5 << "1234567.5";
    QTest::newRow("sum that is not 3.3") << 1.1 + 2.2 << "3.3000000000000003";
    QTest::newRow("negative") << -12.25 << "-12.25";
    QTest::newRow("zero") << 0.0 << "0";
  }
  void numbersAreExactWithoutSeparators() {
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(spreadsheetNumber(value), text);
  }

  void csvQuotesWhatNeedsIt_data() {
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QByteArray>("field");
    QTest::newRow("plain") << "Ana" << QByteArray("Ana");
    QTest::newRow("comma") << "Ruiz, Ana" << QByteArray("\"Ruiz, Ana\"");
    QTest::newRow("quote") << "El \"Chato\"" << QByteArray("\"El \"\"Chato\"\"\"");
    QTest::newRow("line feed") << "Ana\nRuiz" << QByteArray("\"Ana\nRuiz\"");
    QTest::newRow("carriage return") << "Ana\rRuiz" << QByteArray("\"Ana\rRuiz\"");
    // The literal is split because a hex escape takes every hex digit after it, and the "e" of
    // "ez" would join \xB1.
    QTest::newRow("accents in UTF-8") << "Núñez" << QByteArray("N\xC3\xBA\xC3\xB1" "ez");
  }
  void csvQuotesWhatNeedsIt() {
    QFETCH(QString, cell);
    QFETCH(QByteArray, field);
    // The title row is filled up to the table's two columns, hence its trailing comma.
    QCOMPARE(csvWithBom(oneRow(cell)), "\xEF\xBB\xBFT\xC3\xADtulo,\r\nA,B\r\n" + field + ",1\r\n");
  }

  // Tab, carriage return and line feed each become one space, so "\r\n" leaves two.
  void tabSeparatedKeepsEveryCellInItsCell() {
    QCOMPARE(tabSeparated(oneRow("Ana\tRuiz\r\nLópez")), QStringLiteral("Título\nA\tB\nAna Ruiz  López\t1\n"));
  }

  void htmlIsEscaped() {
    QCOMPARE(htmlTable(oneRow("<b>\"Ana\" & Luis</b>")),
             QStringLiteral("<table>\n<tr><td>Título</td></tr>\n<tr><th>A</th><th>B</th></tr>\n"
                            "<tr><td>&lt;b&gt;&quot;Ana&quot; &amp; Luis&lt;/b&gt;</td><td>1</td></tr>\n</table>\n"));
  }

  // The result is empty on a fresh state, so callers have to test it before using the table.
  void nothingIsShownBeforeTheFirstPoints() {
    consultaOperadoresState state;
    QVERIFY(!shownPoints(state));
  }

  // The list of the last answer, under the branch and filter it was fetched
  // for, whatever the toolbar has chosen since.
  void theShownListWithItsOrigin() {
    consultaOperadoresState state;
    // Code and name carry spaces to show that they are trimmed, both to match the origin "12" and
    // in the heading.
    state.listaSucursales = {{QStringLiteral(" 12 "), QStringLiteral(" Centro ")}};
    state.metasSucursal = metas{100, 200, 300};
    // The fourth column is real plus missing: 99.5 + 100.5 = 200. The goal in the last column goes
    // by the real points, so Ana stays below the first goal although her projection reaches the
    // second. A missing name becomes an empty cell.
    state.listaOperadores = {{QStringLiteral(" Ana "), 99.5, 100.5, {}, {}}, {std::nullopt, 300, 0, {}, {}}};
    for (auto& record : state.listaOperadores) state.asignaColores(record);
    state.shownPointsOrigin = consultaOperadoresState::PointsOrigin{QStringLiteral("12"), QStringLiteral("Local")};
    state.filtroTipo = QStringLiteral("Foráneo");
    // The seconds are cut, not rounded: 18:30:59 is shown as 18:30 and goes into the file name as
    // 1830.
    state.ultimaActualizacion = QDateTime(QDate(2026, 12, 15), QTime(18, 30, 59));
    const auto shown = shownPoints(state);
    QVERIFY(shown);
    QCOMPARE(shown->table.heading,
             QStringList({"Sucursal: Centro (12)", "Filtro: Local", "Datos: 15/12/2026 18:30"}));
    QCOMPARE(shown->table.rows, QList<QStringList>({{"Ana", "99.5", "100.5", "200", "debajo de meta base"},
                                                     {"", "300", "0", "300", "meta ideal"}}));
    QCOMPARE(shown->fileName("png"), QStringLiteral("puntos-12-2026-12-15-1830.png"));
  }
};

QTEST_GUILESS_MAIN(PointsTableTest)

#include "points_table_test.moc"
