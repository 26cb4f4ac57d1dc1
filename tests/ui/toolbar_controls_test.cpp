/*
 * Checks a radio option row, a round icon button and a circular progress indicator inside real
 * windows. Each test builds its own window, shows it, and then compares signal counts, focus,
 * animation state or the pixels of a grabbed image. Clicks and keys are sent to the window, so
 * Qt's own hit testing and focus decide which widget gets them. Spies are made after the setup
 * calls and before the input, so they count only what the input caused.
 */
#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QSignalSpy>
#include <QTest>

#include "ui/circular_progress.h"
#include "ui/painting.h"
#include "ui/radio_option_row.h"
#include "ui/round_icon_button.h"
#include "widget_test_support.h"

using namespace widgettest;

namespace {

// Three options in a row as a toolbar shows them, the first focused.
struct OptionsScreen {
  // Owns the layout and the rows through Qt's parent links; the pointers in the list own nothing
  // and die with this window.
  std::unique_ptr<QWidget> window = makeWindow({500, 80});
  QList<ui::RadioOptionRow*> rows;

  OptionsScreen() {
    window->setPalette(QPalette(Qt::white));
    auto* layout = new QHBoxLayout(window.get());
    layout->setSpacing(0);
    for (const QString text : {"Local", "Foráneo", "Todos"}) {
      auto* row = new ui::RadioOptionRow(text);
      row->setRadioColor(ui::argb(0xFFFDB813));
      row->setHaloColor(ui::argb(0xFFE57373));
      rows.append(row);
      layout->addWidget(row);
    }
    layout->addStretch();
    showAndActivate(*window);
    // Comes after activation, because a widget in an inactive window does not yet hold the
    // application's focus.
    rows.first()->setFocus();
  }
};

}  // namespace

class ToolbarControlsTest : public QObject {
  Q_OBJECT

 private slots:
  // A click on the radio reports a selection only when the row is unchecked, while a click
  // elsewhere in the row is a tap in either state.
  void radioRowReportsWhatWasClicked_data() {
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QString>("part");
    QTest::addColumn<int>("radioSelected");
    QTest::addColumn<int>("rowTapped");
    QTest::newRow("unchecked, radio") << false << "radio" << 1 << 0;
    QTest::newRow("checked, radio") << true << "radio" << 0 << 0;
    QTest::newRow("unchecked, label") << false << "label" << 0 << 1;
    QTest::newRow("checked, label") << true << "label" << 0 << 1;
    QTest::newRow("unchecked, radio's outer corner") << false << "corner" << 0 << 1;
  }

  void radioRowReportsWhatWasClicked() {
    QFETCH(bool, checked);
    QFETCH(QString, part);
    QFETCH(int, radioSelected);
    QFETCH(int, rowTapped);
    OptionsScreen screen;
    ui::RadioOptionRow* row = screen.rows.at(1);
    row->setChecked(checked);
    QSignalSpy selected(row, &ui::RadioOptionRow::radioSelected);
    QSignalSpy tapped(row, &ui::RadioOptionRow::rowTapped);
    const QRect radio = row->radioRect();
    // The corner point lies inside the radio's rectangle but outside its circle. In a 40 by 40
    // rectangle, (1, 1) is about 27 pixels from the centre, beyond the radius of 20.
    const QPoint target = part == "radio"   ? radio.center()
                          : part == "label" ? QPoint(row->width() - 15, row->height() / 2)
                                            : radio.topLeft() + QPoint(1, 1);
    clickAt(*screen.window, inWindow(*row, target));
    QCOMPARE(selected.count(), radioSelected);
    QCOMPARE(tapped.count(), rowTapped);
    // The row only reports the click; its checked state stays as the caller set it.
    QCOMPARE(row->isChecked(), checked);
  }

  void radioRowsAreTabStopsThatKeysTap_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Space") << int(Qt::Key_Space);
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
  }

  void radioRowsAreTabStopsThatKeysTap() {
    QFETCH(int, key);
    OptionsScreen screen;
    // The Tab at the end of one pass is tested by the focus check at the start of the next, so
    // list order must equal tab order.
    for (ui::RadioOptionRow* row : screen.rows) {
      QCOMPARE(QApplication::focusWidget(), row);
      // A checked row must still report a tap from the keyboard.
      row->setChecked(true);
      QSignalSpy tapped(row, &ui::RadioOptionRow::rowTapped);
      QSignalSpy selected(row, &ui::RadioOptionRow::radioSelected);
      pressKey(*screen.window, Qt::Key(key));
      QCOMPARE(tapped.count(), 1);
      QCOMPARE(selected.count(), 0);
      pressKey(*screen.window, Qt::Key_Tab);
    }
  }

  // Checked, hovered and pressed each show: the checked radio, the halo under
  // the pointer, the ripple of a press.
  void radioRowsShowCheckedHoveredAndPressed() {
    OptionsScreen screen;
    // Grabs just the radio's rectangle, so changes elsewhere in the row do not count. It refers to
    // the local screen and must not outlive it.
    const auto radioOf = [&screen](int row) {
      ui::RadioOptionRow* option = screen.rows.at(row);
      return option->grab(option->radioRect()).toImage();
    };
    // Both pictures are taken before any state changes. Row 1's idle radio also serves as the
    // baseline for row 2, which relies on the rows drawing idle radios alike.
    const QImage idleRadio = radioOf(1);
    const QImage idleRow = screen.rows.at(0)->grab().toImage();

    screen.rows.at(2)->setChecked(true);
    // Retried, since the new look may take some turns of the event loop to appear.
    QTRY_VERIFY(radioOf(2) != idleRadio);
    QTest::mouseMove(screen.window->windowHandle(), centreInWindow(*screen.rows.at(1)));
    QTest::mouseMove(screen.window->windowHandle(), inWindow(*screen.rows.at(1), screen.rows.at(1)->radioRect().center()));
    QTRY_VERIFY(radioOf(1) != idleRadio);
    // The button stays down until the picture is saved. The release at the end keeps a held button
    // from carrying over into the next test.
    QTest::mousePress(screen.window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      inWindow(*screen.rows.at(0), QPoint(screen.rows.at(0)->width() - 20, 20)));
    QTRY_VERIFY(screen.rows.at(0)->grab().toImage() != idleRow);
    QTest::qWait(100);  // the ripple well under way, for the picture
    saveScreenshot(*screen.window, "radio-rows");
    QTest::mouseRelease(screen.window->windowHandle(), Qt::LeftButton);
  }

  void roundButtonClicks_data() {
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<int>("clicks");
    QTest::newRow("click in the circle") << "centre" << 1;
    QTest::newRow("click in the shadow's corner") << "corner" << 0;
    QTest::newRow("Space") << "space" << 1;
    QTest::newRow("Return") << "return" << 1;
    QTest::newRow("Enter") << "enter" << 1;
    QTest::newRow("Tab moves on") << "tab" << 0;
  }

  void roundButtonClicks() {
    QFETCH(QString, gesture);
    QFETCH(int, clicks);
    auto window = makeWindow({200, 100});
    auto* button = new ui::RoundIconButton(window.get());
    button->setToolTip("Configurar metas");
    // No layout manages these buttons, so the size is set by hand. The button stays at the
    // window's origin, which puts (1, 1) in its corner.
    button->resize(button->sizeHint());
    // Gives Tab somewhere to go.
    auto* next = new ui::RoundIconButton(window.get());
    next->move(100, 0);
    showAndActivate(*window);
    button->setFocus();
    QSignalSpy clicked(button, &ui::RoundIconButton::clicked);
    // Each data row names one gesture, so exactly one of these branches runs.
    if (gesture == "centre") clickAt(*window, centreInWindow(*button));
    if (gesture == "corner") clickAt(*window, QPoint(1, 1));
    if (gesture == "space") pressKey(*window, Qt::Key_Space);
    if (gesture == "return") pressKey(*window, Qt::Key_Return);
    if (gesture == "enter") pressKey(*window, Qt::Key_Enter);
    if (gesture == "tab") {
      pressKey(*window, Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), next);
    }
    QCOMPARE(clicked.count(), clicks);
    QCOMPARE(button->toolTip(), QString("Configurar metas"));
  }

  // Each button paints its disc in its colour and its glyph on it.
  void roundButtonsPaintDiscAndGlyph() {
    auto window = makeWindow({140, 70});
    window->setPalette(QPalette(Qt::white));
    const QString iconFile = "/usr/share/fonts/truetype/font-awesome/fontawesome-webfont.ttf";
    const int fontId = QFontDatabase::addApplicationFont(iconFile);
    // A font that fails to load has the id -1; the family is then empty and Qt picks a font by its
    // own rules.
    QFont iconFont(fontId < 0 ? QString() : QFontDatabase::applicationFontFamilies(fontId).value(0));
    iconFont.setPixelSize(18);
    const QColor disc = ui::argb(0xFFFDB813);
    for (int i = 0; i < 2; ++i) {
      auto* button = new ui::RoundIconButton(window.get());
      button->setBackgroundColor(disc);
      button->setGlyph(iconFont, QString(QChar(0xF1DE)));
      // The two buttons start at x 10 and x 70.
      button->setGeometry(QRect(QPoint(10 + 60 * i, 8), button->sizeHint()));
    }
    showAndActivate(*window);
    // With one button focused, the loop below checks the painting both with and without focus.
    window->findChildren<ui::RoundIconButton*>().last()->setFocus();
    for (ui::RoundIconButton* button : window->findChildren<ui::RoundIconButton*>()) {
      const QImage image = button->grab().toImage();
      int discPixels = 0;
      for (int y = 0; y < image.height(); ++y) {
        // Each exact match adds 1; blended pixels at the disc's edge do not count.
        for (int x = 0; x < image.width(); ++x) discPixels += image.pixelColor(x, y) == disc;
      }
      // At least a quarter of the image must be pure disc colour, which leaves room for shadow and
      // glyph. A 60 by 60 image has 3600 pixels and needs 900. Multiplying instead of dividing
      // avoids integer rounding.
      QVERIFY2(discPixels * 4 >= image.width() * image.height(), "the disc is missing");
      // A 10 by 10 square around the centre: for a 60 by 60 image it covers 24 to 33 both ways.
      // QRect's right() and bottom() are inclusive, hence the <= in the loops.
      const QRect middle(image.rect().center() - QPoint(5, 5), QSize(10, 10));
      bool glyph = false;
      for (int y = middle.top(); y <= middle.bottom(); ++y) {
        for (int x = middle.left(); x <= middle.right(); ++x) glyph |= image.pixelColor(x, y) != disc;
      }
      QVERIFY2(glyph, "no glyph on the disc");
    }
    saveScreenshot(*window, "round-icon-buttons");
  }

  // Animation has to follow real visibility: a child of a window not yet shown is not visible, and
  // hiding the window stops it as surely as hiding the widget itself.
  void progressAnimatesOnlyWhileVisible() {
    auto window = makeWindow({150, 150});
    auto* progress = new ui::CircularProgress(window.get());
    progress->setColor(ui::argb(0xFFFDB813));
    progress->setStrokeWidth(20);
    progress->setGeometry(window->rect());
    QVERIFY(!progress->isAnimating());
    showAndActivate(*window);
    QVERIFY(progress->isAnimating());
    progress->hide();
    QVERIFY(!progress->isAnimating());
    progress->show();
    QVERIFY(progress->isAnimating());
    // Gives the animation time to move on for the picture; no check depends on it.
    QTest::qWait(400);
    saveScreenshot(*window, "circular-progress");
    window->hide();
    QVERIFY(!progress->isAnimating());
  }
};

// Its constructor runs before main() and adds a factory, so the test object itself is made only
// once the application exists.
static const Registration<ToolbarControlsTest> registration;

#include "toolbar_controls_test.moc"
