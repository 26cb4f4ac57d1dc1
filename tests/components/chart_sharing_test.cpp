// The chart's context menu on the real screen, driven with the mouse and the
// keyboard: the picture and the figures reach the real clipboard and files
// chosen in the file dialog. The CSV it exports is read back by
// check_points_csv.py, which CTest runs after this suite.

#include "components/chart_sharing.h"
#include "screen_fixture.h"
#include "support/private_config.h"
#include "ui/accessibility/accessible_widgets.h"
#include "ui/radio_option_row.h"
#include "ui/stacked_bar_chart.h"

#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QTemporaryDir>
#include <QToolTip>

using json = nlohmann::json;

namespace {

// Where the CSV export is written for check_points_csv.py, beside the suite.
const QString kCsvForTheCheck = QStringLiteral("chart-sharing-export.csv");

// Mixed accents; a comma, a quote and a leading "="; millions.
json awkwardPoints() {
  // The first name has spaces around it that the copied rows must not show, and the second would
  // be read as a formula by a spreadsheet. The last has a fraction on a large number, which must
  // come out as 1234567.5 and not be rounded or written with an exponent.
  return FakeService::points({{"  Ángela Núñez ", 150, 60},
                              {"=HIPERVINCULO(\"x\"), Ruiz", 20, 10},
                              {"Millonario", 1234567.5, 2500000}});
}

// Expects the branch that openWith lists first, and a state whose points have arrived, because the
// time of the last update is dereferenced. The filter is passed in, not read from the state, since
// the filter chosen and the one on screen can differ while a request runs.
QString heading(const consultaOperadoresState& state, const QString& filter) {
  return QStringLiteral("Sucursal: Centro Foráneo (12)\tFiltro: %1\tDatos: %2\n")
      .arg(filter, state.ultimaActualizacion->toString(QStringLiteral("dd/MM/yyyy HH:mm")));
}

// Tabs separate the cells, in the same order as the expected rows of the tests below.
const QString kColumns = QStringLiteral("Operador\tPuntos reales\tPuntos faltantes\tTotal proyectado\tMeta alcanzada\n");

}  // namespace

// Each test, and each data row, gets a fresh ScreenFixture from init. Most tests load points
// through openWith, then act through the mouse, the keyboard or the accessibility interface, and
// compare what reached the clipboard, a file or an alert.
class ChartSharingTest : public QObject {
  Q_OBJECT

  std::unique_ptr<ScreenFixture> f_;

  ui::StackedBarChart* chart() const { return f_->screen->chart(); }

  // Searches the actions of the chart itself, so it works with the menu open or closed. The text
  // must match exactly, including the "…" character, and the result is null when nothing matches.
  QAction* entry(const QString& text) const {
    for (QAction* action : chart()->actions()) {
      if (action->text() == text) return action;
    }
    return nullptr;
  }

  // The answers are set before the screen opens, because opening it is what sends the requests.
  // Branch 12 comes first and is the one the headings and suggested file names expect. With goals
  // of 100, 200 and 300, an operator with 150 real points is expected at "meta base".
  void openWith(const json& points) {
    f_->service->answer("comboSucursales", FakeService::branches({{"12", "Centro Foráneo"}, {"9", "Norte"}}));
    f_->service->answer("consultaMetas", FakeService::goals(100, 200, 300));
    f_->service->answer("consultaPuntos", points);
    f_->open();
    chart()->finishAppearance();
  }

  // The click goes to the native window, not straight to the widget, so that Qt delivers it as it
  // would a real one and follows it with the context menu event. The point therefore has to be
  // translated from chart to window coordinates.
  void rightClickChart() {
    const QPoint plot = chart()->currentLayout().plot.center().toPoint();
    QTest::mouseClick(f_->window->windowHandle(), Qt::RightButton, Qt::NoModifier,
                      widgettest::inWindow(*chart(), plot));
  }

  // A right click on the chart, then a click on the menu's entry.
  void choose(const QString& text) {
    rightClickChart();
    QMenu* menu = chart()->contextMenu();
    QVERIFY(menu);
    QAction* action = entry(text);
    QVERIFY(action && action->isEnabled());
    // The entry is hit by its place inside the menu, so the click takes the same way as a user's.
    // The menu must be gone right afterwards, as the chart then reports none.
    widgettest::clickAt(*menu, menu->actionGeometry(action).center());
    QVERIFY(!chart()->contextMenu());
  }

  // Types `path` into the open save dialog and presses Enter.
  void saveThroughDialog(const QString& path, const QString& suggestedName) {
    // The dialog has to be open already when this is called. It must not block the code that
    // opened it, or the test could never get here to type.
    QFileDialog* dialog = f_->screen->sharing()->saveDialog();
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(QFileInfo(dialog->selectedFiles().value(0)).fileName(), suggestedName);
    // This is the object name Qt gives the name field in its own file dialog. It is found only
    // because initTestCase turns native dialogs off.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(name);
    // The field already holds the suggested name, and the typed path would otherwise be added to
    // it.
    name->clear();
    QTest::keyClicks(name, path);
    QTest::keyClick(name, Qt::Key_Return);
    QVERIFY(QTest::qWaitFor([&] { return !f_->screen->sharing()->saveDialog(); }, ScreenFixture::kWaitMs));
  }

  // Built from the branch code and the minute of the last update: points from 5 March 2024 at
  // 14:07 give "puntos-12-2024-03-05-1407.png". Colons are left out of the time because Windows
  // does not allow them in file names.
  QString suggested(const QString& extension) const {
    return QStringLiteral("puntos-12-%1.%2")
        .arg(f_->screen->state().ultimaActualizacion->toString(QStringLiteral("yyyy-MM-dd-HHmm")), extension);
  }

  // The window with the open menu over it, as the user sees them.
  void saveMenuScreenshot(const QString& name) {
    // Without the variable no picture is wanted, and the test goes on as usual.
    const QString folder = qEnvironmentVariable("LUMEDRA_SCREENSHOT_DIR");
    QMenu* menu = chart()->contextMenu();
    if (folder.isEmpty() || !menu) return;
    QPixmap picture = f_->window->grab();
    QPainter painter(&picture);
    // The menu is a window of its own and is not part of the main window's grab. It is painted on
    // top, with its screen position mapped back into the window.
    painter.drawPixmap(f_->window->mapFromGlobal(menu->pos()), menu->grab());
    painter.end();
    QDir().mkpath(folder);
    QVERIFY(picture.save(QDir(folder).filePath(name + QStringLiteral(".png"))));
  }

 private slots:
  void initTestCase() {
    // Runs once, before init builds the first screen, so that every widget of the suite is created
    // with the accessible versions in place.
    ui::installAccessibleWidgets();
    // Qt's own dialog, which a test can type into; the platform's is native.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
  }
  void init() { f_ = std::make_unique<ScreenFixture>(); }
  void cleanup() {
    // Some tests end with the menu still open. It is closed here while the chart still exists,
    // before the fixture takes the screen down.
    if (QMenu* menu = chart() ? chart()->contextMenu() : nullptr) menu->close();
    f_.reset();
  }

  void menuHoldsTheEntriesAndTheWindowsShortcuts() {
    openWith(awkwardPoints());
    rightClickChart();
    QMenu* menu = chart()->contextMenu();
    QVERIFY(menu);
    QStringList texts;
    for (QAction* action : menu->actions()) texts.append(action->isSeparator() ? "-" : action->text());
    QCOMPARE(texts, QStringList({"Copiar imagen", "Guardar imagen…", "Copiar datos", "Exportar CSV…",
                                 "Comparar con el periodo anterior completo", "-", "Modo pared…",
                                 "Actualizar", "Pantalla completa"}));
    // These compare pointers: the menu must hold the screen's own actions, not copies, so that the
    // shortcut and the enabled state are shared between them.
    QCOMPARE(entry("Actualizar"), f_->screen->refreshAction());
    QCOMPARE(entry("Pantalla completa"), f_->screen->fullScreenAction());
    QCOMPARE(f_->screen->refreshAction()->shortcut(), QKeySequence(Qt::Key_F5));
    QCOMPARE(f_->screen->fullScreenAction()->shortcut(), QKeySequence(Qt::Key_F11));
    saveMenuScreenshot(QStringLiteral("screen-chart-context-menu"));
  }

  void keyboardOpensTheMenu_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Menu key") << int(Qt::Key_Menu) << int(Qt::NoModifier);
    QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
  }

  void keyboardOpensTheMenu() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    openWith(awkwardPoints());
    // Key events go to the widget that has the focus, so the chart needs it before the key is
    // pressed.
    chart()->setFocus(Qt::TabFocusReason);
    f_->key(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QMenu* menu = chart()->contextMenu();
    QVERIFY(menu);
    // The keyboard walks it too: the first entry copies the picture.
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    QVERIFY(!chart()->contextMenu());
    // Only the size is compared here; copyImageIsTheChartInDevicePixels compares the pixels.
    QCOMPARE(QGuiApplication::clipboard()->image().size(), chart()->grab().toImage().size());
  }

  void entriesWaitForTheFirstPoints() {
    // The delay keeps the points away long enough to look at the entries before they arrive.
    // openWith would not do here, as the test must get hold of the screen while it is still
    // loading.
    f_->service->answer("consultaPuntos", awkwardPoints(), std::chrono::milliseconds(800));
    f_->open({1100, 700}, false);
    const QList<QAction*> sharing = f_->screen->sharing()->actions();
    QCOMPARE(sharing.size(), 4);
    for (QAction* action : sharing) QVERIFY2(!action->isEnabled(), qPrintable(action->text()));
    // Refreshing needs no points, so it stays available while the four sharing entries are
    // disabled.
    QVERIFY(f_->screen->refreshAction()->isEnabled());
    QVERIFY(f_->waitIdle());
    for (QAction* action : sharing) QVERIFY2(action->isEnabled(), qPrintable(action->text()));
  }

  void copyDataPutsTextAndHtml_data() {
    // The answer travels as bytes and is parsed again in the test, since QTest columns need types
    // known to Qt's meta-type system.
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QStringList>("htmlRows");
    // The names come out trimmed, and the one starting with "=" gets an apostrophe so that a
    // spreadsheet takes it as text. The quotes stay as they are in the plain text but become
    // &quot; in the HTML. The goal follows the real points: 150 gives "meta base" although the
    // total, 150 + 60 = 210, is past the second goal of 200.
    QTest::newRow("accents, a formula with a comma and a quote, millions")
        << QByteArray::fromStdString(awkwardPoints().dump())
        << QStringLiteral("Ángela Núñez\t150\t60\t210\tmeta base\n"
                          "'=HIPERVINCULO(\"x\"), Ruiz\t20\t10\t30\tdebajo de meta base\n"
                          "Millonario\t1234567.5\t2500000\t3734567.5\tmeta ideal\n")
        << QStringList({"<tr><td>Ángela Núñez</td><td>150</td><td>60</td><td>210</td><td>meta base</td></tr>",
                        "<tr><td>'=HIPERVINCULO(&quot;x&quot;), Ruiz</td><td>20</td><td>10</td><td>30</td>"
                        "<td>debajo de meta base</td></tr>",
                        "<tr><td>Millonario</td><td>1234567.5</td><td>2500000</td><td>3734567.5</td>"
                        "<td>meta ideal</td></tr>"});
    // With no operators the copy still works and holds just the heading and the column names.
    QTest::newRow("zero operators") << QByteArray::fromStdString(FakeService::points({}).dump()) << QString()
                                    << QStringList();
  }

  void copyDataPutsTextAndHtml() {
    QFETCH(QByteArray, answer);
    QFETCH(QString, rows);
    QFETCH(QStringList, htmlRows);
    // Emptied first, so that a copy left by an earlier row cannot pass for this one.
    QGuiApplication::clipboard()->clear();
    openWith(json::parse(answer.toStdString()));
    choose("Copiar datos");
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    QVERIFY(copied && copied->hasText() && copied->hasHtml());
    QCOMPARE(copied->text(), heading(f_->screen->state(), "Todos") + kColumns + rows);
    const QString html = copied->html();
    QVERIFY(html.startsWith("<table>"));
    QVERIFY(html.contains("<tr><th>Operador</th><th>Puntos reales</th><th>Puntos faltantes</th>"
                          "<th>Total proyectado</th><th>Meta alcanzada</th></tr>"));
    // Two rows are there whatever the data, one of them with the column names. Three operators
    // therefore make 5 and none makes 2.
    QCOMPARE(html.count("<tr>"), 2 + htmlRows.size());
    for (const QString& row : htmlRows) QVERIFY2(html.contains(row), qPrintable(row));
  }

  // A filter chosen while its points are on their way is not what the chart
  // shows yet: the copy is the list on screen, under the filter it was for.
  void copyDataIsWhatIsOnScreen() {
    openWith(awkwardPoints());
    // Only the "Local" filter gets this answer, and 1500 ms late, which leaves time to copy while
    // the request is still running.
    f_->service->answer("consultaPuntos/Local", FakeService::points({{"Otra", 1, 1}}), std::chrono::milliseconds(1500));
    for (auto* option : f_->screen->filterOptions()) {
      if (option->text() == "Local") f_->click(*option);
    }
    // Makes sure the copy below really happens during the request; with the answer already in, the
    // test would prove nothing.
    QVERIFY(f_->screen->state().consultando);
    choose("Copiar datos");
    const QString text = QGuiApplication::clipboard()->text();
    QVERIFY(text.startsWith(heading(f_->screen->state(), "Todos")));
    QVERIFY(text.contains("Millonario"));
    QVERIFY(f_->waitIdle());
    choose("Copiar datos");
    // After the answer both the filter and the rows change together. The single operator has 1 + 1
    // = 2 in total and lies below the first goal of 100.
    QCOMPARE(QGuiApplication::clipboard()->text(),
             heading(f_->screen->state(), "Local") + kColumns + "Otra\t1\t1\t2\tdebajo de meta base\n");
  }

  void copyImageIsTheChartInDevicePixels() {
    openWith(awkwardPoints());
    choose("Copiar imagen");
    const QImage copied = QGuiApplication::clipboard()->image();
    const QImage shown = chart()->grab().toImage();
    // The copy has device pixels: a chart of 800 by 400 on a screen with a ratio of 1.5 must give
    // 1200 by 600.
    QCOMPARE(copied.size(), chart()->size() * chart()->devicePixelRatio());
    // Both are brought to one format first, because QImage also compares the formats and would
    // call equal pixels different.
    QCOMPARE(copied.convertToFormat(QImage::Format_ARGB32), shown.convertToFormat(QImage::Format_ARGB32));
  }

  void saveImageWritesThePngChosenInTheDialog() {
    openWith(awkwardPoints());
    // Removed with its contents when the test ends, which is why the picture to be kept is copied
    // out below.
    const QTemporaryDir folder;
    const QString path = folder.filePath("grafica.png");
    choose("Guardar imagen…");
    // The chart as it was when the entry was chosen: once the dialog closes
    // the window may draw it otherwise (under Wine it does).
    const QImage shown = chart()->grab().toImage();
    saveThroughDialog(path, suggested("png"));
    const QImage saved(path);
    QCOMPARE(saved.size(), chart()->size() * chart()->devicePixelRatio());
    QCOMPARE(saved.convertToFormat(QImage::Format_ARGB32), shown.convertToFormat(QImage::Format_ARGB32));
    // Kept beside the screenshots, to be looked at.
    const QString pictures = qEnvironmentVariable("LUMEDRA_SCREENSHOT_DIR");
    if (!pictures.isEmpty()) {
      const QString kept = QDir(pictures).filePath("chart-saved.png");
      // QFile::copy does not overwrite, so a picture from an earlier run has to go first.
      QFile::remove(kept);
      QVERIFY(QFile::copy(path, kept));
    }
  }

  void exportCsvWritesTheFileChosenInTheDialog() {
    openWith(awkwardPoints());
    QFile::remove(kCsvForTheCheck);  // or the dialog would ask to replace it
    choose("Exportar CSV…");
    // An absolute path, so that the file lands in the working directory whatever folder the dialog
    // is showing. It is left there on purpose, since the script run after the suite reads it.
    saveThroughDialog(QDir::current().filePath(kCsvForTheCheck), suggested("csv"));
    QFile written(kCsvForTheCheck);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // The UTF-8 byte order mark, by which spreadsheet programs recognise the encoding and show the
    // accents correctly. The rest of the content is left to the script.
    QVERIFY(written.readAll().startsWith("\xEF\xBB\xBF"));
  }

  void aFileThatCannotBeWrittenIsReported() {
    openWith(awkwardPoints());
    const QTemporaryDir folder;
    // An ordinary file stands where the path needs a folder, so writing below it fails on every
    // platform without depending on permissions.
    QFile notAFolder(folder.filePath("archivo"));
    QVERIFY(notAFolder.open(QIODevice::WriteOnly));
    notAFolder.close();
    const QString path = folder.filePath("archivo/grafica.png");
    choose("Guardar imagen…");
    saveThroughDialog(path, suggested("png"));
    QVERIFY(QTest::qWaitFor([&] { return !f_->alerts().isEmpty(); }, ScreenFixture::kWaitMs));
    ui::AlertDialog* alert = f_->alerts().constFirst();
    QCOMPARE(alert->title(), QStringLiteral("Error"));
    // The message shows the path in the platform's own form, with backslashes on Windows, so the
    // expected text is converted too.
    QVERIFY2(alert->message().startsWith("No se pudo guardar la imagen en " + QDir::toNativeSeparators(path)),
             qPrintable(alert->message()));
    widgettest::saveScreenshot(*f_->window, "screen-chart-save-failed");
  }

  void screenReadersFindTheEntriesAndShortcuts() {
    openWith(awkwardPoints());
    // The interface that assistive technology uses to list and trigger a widget's actions, asked
    // here directly without a screen reader.
    QAccessibleActionInterface* actions = QAccessible::queryAccessibleInterface(chart())->actionInterface();
    QVERIFY(actions);
    const QStringList names = actions->actionNames();
    for (const QString& name : {QAccessibleActionInterface::showMenuAction(), QStringLiteral("Copiar imagen"),
                                QStringLiteral("Guardar imagen…"), QStringLiteral("Copiar datos"),
                                QStringLiteral("Exportar CSV…"), QStringLiteral("Actualizar"),
                                QStringLiteral("Pantalla completa")}) {
      QVERIFY2(names.contains(name), qPrintable(name));
    }
    QCOMPARE(actions->keyBindingsForAction("Actualizar"), QStringList("F5"));
    QCOMPARE(actions->keyBindingsForAction("Pantalla completa"), QStringList("F11"));
    QCOMPARE(actions->keyBindingsForAction(QAccessibleActionInterface::showMenuAction()),
             QStringList({"Menu", "Shift+F10"}));
    // Cleared so that the text found next can only come from the action triggered by name.
    QGuiApplication::clipboard()->clear();
    actions->doAction("Copiar datos");
    QVERIFY(QGuiApplication::clipboard()->text().contains("Millonario"));
    actions->doAction(QAccessibleActionInterface::showMenuAction());
    QVERIFY(chart()->contextMenu());
  }

  void titleToolTipTellsOfTheMenuAndKeys() {
    openWith(awkwardPoints());
    const QPoint title = chart()->currentLayout().title.rect.center().toPoint();
    // The event is made by hand and sent straight to the chart, which spares the test the hover
    // delay and any dependence on the real pointer.
    QHelpEvent overTitle(QEvent::ToolTip, title, chart()->mapToGlobal(title));
    QApplication::sendEvent(chart(), &overTitle);
    const QString told = QStringLiteral(
        "Clic derecho: copiar o guardar la imagen y los datos. F5: actualizar. F11: pantalla completa (Esc para salir).");
    QCOMPARE(QToolTip::text(), told);
    // The same words serve as the accessible description, so keyboard and screen reader users
    // learn of the menu without hovering.
    QCOMPARE(QAccessible::queryAccessibleInterface(chart())->text(QAccessible::Description), told);
    const QPoint plot = chart()->currentLayout().plot.center().toPoint();
    QHelpEvent overPlot(QEvent::ToolTip, plot, chart()->mapToGlobal(plot));
    QApplication::sendEvent(chart(), &overPlot);
    // QToolTip hides with a short delay, hence the wait instead of an immediate check.
    QVERIFY(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, ScreenFixture::kWaitMs));
  }
};

// Statics within one file are built in the order they are written, so the private configuration
// folder is in place before the suite is registered and before any screen reads its settings. Keep
// this line first.
static const PrivateConfigFolder config;
static widgettest::Registration<ChartSharingTest> registration;

#include "chart_sharing_test.moc"
