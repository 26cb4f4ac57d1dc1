// The keyboard-focus ring shows for keyboard users only: not at start, not
// after a click, and back with the next Tab.

#include <QApplication>
#include <QHBoxLayout>
#include <QTest>

#include "ui/dropdown_selector.h"
#include "ui/painting.h"
#include "ui/radio_option_row.h"
#include "widget_test_support.h"

using namespace widgettest;

namespace {

bool showsRing(QWidget& widget) { return !colorBounds(widget, ui::focusRingColor()).isEmpty(); }

}  // namespace

class FocusRingTest : public QObject {
  Q_OBJECT

 private slots:
  void ringShowsForTheKeyboardOnly() {
    auto window = makeWindow({500, 80});
    window->setPalette(QPalette(Qt::white));
    auto* layout = new QHBoxLayout(window.get());
    layout->setSpacing(0);
    auto* selector = new ui::DropdownSelector;
    selector->setEntries({{"1", "Centro"}});
    selector->setSelectedValue("1");
    selector->setFocusHighlightColor(Qt::white);
    layout->addWidget(selector);
    QList<ui::RadioOptionRow*> rows;
    for (const QString text : {"Local", "Foráneo", "Todos"}) {
      rows.append(new ui::RadioOptionRow(text));
      layout->addWidget(rows.last());
    }
    layout->addStretch();
    showAndActivate(*window);

    // Focused by the program while the mouse was the last input: whatever
    // keys the suite's earlier tests pressed, the modality is the app's.
    clickAt(*window, QPoint(window->width() - 5, window->height() / 2));
    selector->setFocus();
    QVERIFY(selector->hasFocus());
    QVERIFY(!showsRing(*selector));

    // A click focuses the row without a ring.
    clickAt(*window, centreInWindow(*rows.at(1)));
    QCOMPARE(QApplication::focusWidget(), rows.at(1));
    QVERIFY(!showsRing(*rows.at(1)));
    saveScreenshot(*window, "focus-after-click");

    // Tab brings it back on the next row, and Shift+Tab keeps it.
    pressKey(*window, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), rows.at(2));
    QVERIFY(showsRing(*rows.at(2)));
    QVERIFY(!showsRing(*rows.at(1)));
    saveScreenshot(*window, "focus-after-tab");
    pressKey(*window, Qt::Key_Tab, Qt::ShiftModifier);
    QVERIFY(showsRing(*rows.at(1)));

    // Another click hides it where focus stays; a key on that row shows it again.
    clickAt(*window, centreInWindow(*rows.at(1)));
    QVERIFY(!showsRing(*rows.at(1)));
    pressKey(*window, Qt::Key_Space);
    QVERIFY(showsRing(*rows.at(1)));

    // The selector's ring holds its white highlight inside the blue edge.
    selector->setFocus(Qt::BacktabFocusReason);
    QVERIFY(showsRing(*selector));
    const QImage selectorImage = selector->grab().toImage();
    const int middle = selectorImage.height() / 2;
    const qreal ratio = selectorImage.devicePixelRatio();
    QCOMPARE(selectorImage.pixelColor(qRound(0.5 * ratio), middle), ui::focusRingColor());
    QCOMPARE(selectorImage.pixelColor(qRound(2.5 * ratio), middle), QColor(Qt::white));
    saveScreenshot(*selector, "selector-keyboard-focus");
  }
};

static const Registration<FocusRingTest> registration;

#include "focus_ring_test.moc"
