/*
 * Tests ui::DropdownSelector and the menu it opens, from matching values to labels up to choosing
 * by mouse and keyboard. Simple state checks use a bare selector; tests of input or placement use
 * Screen, which shows a focused selector in a window. A choice is observed through the activated
 * signal, which carries the entry's value. The selector itself keeps its old selection, so tests
 * set it with setSelectedValue().
 */
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

#include "ui/dropdown_menu.h"
#include "ui/dropdown_selector.h"
#include "widget_test_support.h"

using namespace widgettest;

namespace {

using Entries = QList<ui::DropdownSelector::Entry>;

// Tests refer to these entries by index, so their order matters. Indexes 1 and 2 share a value,
// index 3 has the widest label and index 4 has an empty value.
const Entries branches = {{"1", "Centro"},
                          {"2", "Norte"},
                          {"2", "Norte (repetida)"},
                          {"12", "Sucursal Poniente Plaza"},
                          {"", "Sin código"}};

// A window with a selector at `position`, focused.
struct Screen {
  // Declared before `selector` because the window must exist first: it is the selector's parent
  // and deletes it.
  std::unique_ptr<QWidget> window;
  ui::DropdownSelector* selector;

  explicit Screen(const Entries& entries = branches, QPoint position = {10, 10},
                  QSize windowSize = {800, 600})
      : window(makeWindow(windowSize)), selector(new ui::DropdownSelector(window.get())) {
    selector->setEntries(entries);
    selector->move(position);
    // Comes after setEntries(), since the size hint depends on the widest label.
    selector->resize(selector->sizeHint());
    showAndActivate(*window);
    selector->setFocus();
  }

  // Returns whether the click worked, so that a test can stop before it uses menu().
  bool open() {
    clickAt(*window, centreInWindow(*selector));
    return selector->isMenuOpen();
  }
};

}  // namespace

class DropdownSelectorTest : public QObject {
  Q_OBJECT

 private slots:
  void showsTheFirstEntryWithTheSelectedValue_data() {
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("index");
    QTest::newRow("first entry") << "1" << "Centro" << 0;
    QTest::newRow("repeated value: the first one") << "2" << "Norte" << 1;
    QTest::newRow("empty value matches the entry without code") << "" << "Sin código" << 4;
    QTest::newRow("no entry with that value") << "7" << "" << -1;
    // Values are compared as plain strings: " 12" does not find "12" and "01" does not find "1".
    // Without a match the label is empty and the index is -1.
    QTest::newRow("compared exactly, blanks count") << " 12" << "" << -1;
    QTest::newRow("compared exactly, not as numbers") << "01" << "" << -1;
  }

  void showsTheFirstEntryWithTheSelectedValue() {
    QFETCH(QString, selected);
    QFETCH(QString, label);
    QFETCH(int, index);
    ui::DropdownSelector selector;
    selector.setEntries(branches);
    selector.setSelectedValue(selected);
    QCOMPARE(selector.selectedLabel(), label);
    QCOMPARE(selector.selectedIndex(), index);
  }

  void isAsWideAsItsWidestLabelWhateverIsSelected() {
    ui::DropdownSelector selector;
    selector.setEntries(branches);
    // Rounded up: eliding measures exactly, and must never cut the widest label.
    const qreal widest = QFontMetricsF(selector.font()).horizontalAdvance("Sucursal Poniente Plaza");
    // The text has 16 on either side and 24 more for the rest of the control. A label 150.2 wide
    // counts as 151 and gives 207 in all; the height stays 50.
    const QSize expected(16 + static_cast<int>(std::ceil(widest)) + 16 + 24, 50);
    QCOMPARE(selector.sizeHint(), expected);
    // "Centro" is much shorter, yet the hint must not shrink with it, or layouts would shift at
    // each selection.
    selector.setSelectedValue("1");
    QCOMPARE(selector.sizeHint(), expected);
  }

  void isDisabledWithoutEntries() {
    Screen screen(Entries{});
    QVERIFY(!screen.selector->isEnabled());
    clickAt(*screen.window, centreInWindow(*screen.selector));
    // A disabled widget ignores clicks anyway, so the direct call checks that openMenu() refuses
    // an empty list too.
    screen.selector->openMenu();
    QVERIFY(!screen.selector->isMenuOpen());
    saveScreenshot(*screen.selector, "dropdown-disabled");

    screen.selector->setEntries(branches);
    QVERIFY(screen.selector->isEnabled());
    screen.selector->setEntries({});
    QVERIFY(!screen.selector->isEnabled());
  }

  void opensBy_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("opens");
    QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier) << true;
    // The keypad's Enter arrives with the keypad modifier, which must not keep the menu from
    // opening.
    QTest::newRow("Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true;
    QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier) << true;
    QTest::newRow("Alt+Down") << int(Qt::Key_Down) << int(Qt::AltModifier) << true;
    // Plain arrows neither open the menu nor step through the values; opensBy() checks that "1"
    // stays selected.
    QTest::newRow("Down") << int(Qt::Key_Down) << int(Qt::NoModifier) << false;
    QTest::newRow("Up") << int(Qt::Key_Up) << int(Qt::NoModifier) << false;
    QTest::newRow("Right") << int(Qt::Key_Right) << int(Qt::NoModifier) << false;
  }

  void opensBy() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, opens);
    Screen screen;
    screen.selector->setSelectedValue("1");
    QSignalSpy activated(screen.selector, &ui::DropdownSelector::activated);
    pressKey(*screen.window, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(screen.selector->isMenuOpen(), opens);
    // The key that opens the menu must not also choose the highlighted entry.
    QCOMPARE(activated.count(), 0);
    QCOMPARE(screen.selector->selectedValue(), QString("1"));
  }

  void choosingByClickReportsTheEntry_data() {
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("value");
    QTest::newRow("another entry") << 3 << "12";
    // Choosing what is already selected is still reported, so the owner hears of every choice.
    QTest::newRow("the selected entry") << 0 << "1";
    QTest::newRow("a repeated value's second entry") << 2 << "2";
  }

  void choosingByClickReportsTheEntry() {
    QFETCH(int, entry);
    QFETCH(QString, value);
    Screen screen;
    screen.selector->setSelectedValue("1");
    QSignalSpy activated(screen.selector, &ui::DropdownSelector::activated);
    QVERIFY(screen.open());
    // entryRect() is used as a point in the window without mapping, which requires the menu's
    // origin to coincide with the window's.
    clickAt(*screen.window, screen.selector->menu()->entryRect(entry).center());
    QCOMPARE(activated.count(), 1);
    QCOMPARE(activated.at(0).at(0).toString(), value);
    QVERIFY(!screen.selector->isMenuOpen());
    // The owner decides what is selected.
    QCOMPARE(screen.selector->selectedValue(), QString("1"));
    // Focus returns to the selector, so the keyboard can open it again at once.
    QCOMPARE(QApplication::focusWidget(), screen.selector);
  }

  void choosingByKeysReportsTheHighlightedEntry_data() {
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("value");
    const int down = Qt::Key_Down, up = Qt::Key_Up, enter = Qt::Key_Return;
    QTest::newRow("Enter at once: the selected entry") << "2" << QList<int>{enter} << "2";
    QTest::newRow("two down from the first") << "1" << QList<int>{down, down, enter} << "2";
    // "12" is at index 3: the first Down reaches index 4, the last, and the other two stay there.
    // Its value is the empty string.
    QTest::newRow("down stops at the last") << "12" << QList<int>{down, down, down, enter} << "";
    QTest::newRow("up stops at the first") << "2" << QList<int>{up, up, up, enter} << "1";
    // With nothing highlighted, the first Down lands on index 0 rather than skipping to index 1.
    QTest::newRow("no selection starts at the top") << "x" << QList<int>{down, enter} << "1";
    QTest::newRow("End") << "1" << QList<int>{Qt::Key_End, Qt::Key_Space} << "";
  }

  void choosingByKeysReportsTheHighlightedEntry() {
    QFETCH(QString, selected);
    QFETCH(QList<int>, keys);
    QFETCH(QString, value);
    Screen screen;
    screen.selector->setSelectedValue(selected);
    QSignalSpy activated(screen.selector, &ui::DropdownSelector::activated);
    // Space opens the menu here; the row's keys then act on the list and the last of them chooses.
    // A count of 1 also shows that moving the highlight reports nothing.
    pressKey(*screen.window, Qt::Key_Space);
    for (const int key : keys) pressKey(*screen.window, Qt::Key(key));
    QCOMPARE(activated.count(), 1);
    QCOMPARE(activated.at(0).at(0).toString(), value);
    QVERIFY(!screen.selector->isMenuOpen());
  }

  void closingWithoutChoiceReportsNothing_data() {
    QTest::addColumn<QString>("gesture");
    QTest::newRow("click outside the list") << "outside";
    QTest::newRow("click on the selector again") << "selector";
    QTest::newRow("Esc") << "escape";
  }

  void closingWithoutChoiceReportsNothing() {
    QFETCH(QString, gesture);
    Screen screen;
    QSignalSpy activated(screen.selector, &ui::DropdownSelector::activated);
    QVERIFY(screen.open());
    if (gesture == "outside") clickAt(*screen.window, QPoint(700, 500));
    // The second click has to leave the menu closed, not close it and open it again.
    if (gesture == "selector") clickAt(*screen.window, centreInWindow(*screen.selector));
    if (gesture == "escape") pressKey(*screen.window, Qt::Key_Escape);
    QVERIFY(!screen.selector->isMenuOpen());
    QCOMPARE(activated.count(), 0);
    QCOMPARE(QApplication::focusWidget(), screen.selector);
  }

  void theListStaysInsideTheWindow_data() {
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<int>("entryCount");
    QTest::addColumn<bool>("justBelow");
    QTest::newRow("room below") << QPoint(10, 10) << 5 << true;
    // The selector ends at 330 + 50 = 380, leaving 20 below it in a window 400 high, so the list
    // has to go elsewhere.
    QTest::newRow("near the bottom edge") << QPoint(10, 330) << 5 << false;
    // Below the selector there are 400 - 60 = 340 left, too little for forty entries, so the list
    // may not simply start there.
    QTest::newRow("more entries than fit") << QPoint(10, 10) << 40 << false;
  }

  void theListStaysInsideTheWindow() {
    QFETCH(QPoint, position);
    QFETCH(int, entryCount);
    QFETCH(bool, justBelow);
    Entries entries;
    for (int i = 0; i < entryCount; ++i)
      entries.append({QString::number(i), QString("Sucursal número %1").arg(i)});
    Screen screen(entries, position, {400, 400});
    // Selects the last entry, the one a list too long for the window would otherwise leave out of
    // view.
    screen.selector->setSelectedValue(QString::number(entryCount - 1));
    QVERIFY(screen.open());
    const QRect list = screen.selector->menu()->listRect();
    QVERIFY2(QRect(0, 0, 400, 400).contains(list), qPrintable(QString("list at %1,%2 %3x%4")
                                                                  .arg(list.x()).arg(list.y())
                                                                  .arg(list.width()).arg(list.height())));
    // The selector is 50 high, so a list directly below starts at position.y() + 50. Where that is
    // not expected, only staying inside the window is required.
    QCOMPARE(list.top() == position.y() + 50, justBelow);
    // The selected entry is in view and can be chosen with the mouse.
    QSignalSpy activated(screen.selector, &ui::DropdownSelector::activated);
    clickAt(*screen.window, screen.selector->menu()->entryRect(entryCount - 1).center());
    QCOMPARE(activated.count(), 1);
    QCOMPARE(activated.at(0).at(0).toString(), QString::number(entryCount - 1));
  }

  void screenshots() {
    Screen screen;
    screen.selector->setSelectedValue("2");
    saveScreenshot(*screen.window, "dropdown-closed-focused");
    QVERIFY(screen.open());
    // Hovers over index 3 while index 1 is selected, so the picture shows the two states on
    // different entries.
    QTest::mouseMove(screen.window->windowHandle(), screen.selector->menu()->entryRect(3).center());
    saveScreenshot(*screen.window, "dropdown-open");
  }
};

static const Registration<DropdownSelectorTest> registration;

#include "dropdown_selector_test.moc"
