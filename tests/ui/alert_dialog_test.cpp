/*
 * Opens modal alerts over a small window and checks how they close, where keyboard focus goes and
 * what lies on top. The cases build a ScreenWithField, call AlertDialog::show with a widget of
 * that window, and find the new alert through topAlert. Clicks and keys are sent to the window
 * rather than to the alert, so stacking and focus decide what receives them. The returned future
 * tells whether an alert has closed, and its state is read straight after the gesture.
 */
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include "ui/alert_dialog.h"
#include "ui/bottom_panel.h"
#include "ui/flat_text_button.h"
#include "ui/painting.h"
#include "widget_test_support.h"

using namespace widgettest;

namespace {

// A window with some content and a focused field, as a screen would have.
struct ScreenWithField {
  // Must stay declared before `field`: members are initialised in this order, and the field's
  // parent is window.get(). The window then owns the field, so the raw pointer needs no delete.
  std::unique_ptr<QWidget> window = makeWindow();
  QLineEdit* field = new QLineEdit(window.get());

  // The window is activated before setFocus, because QApplication::focusWidget reports a widget
  // only in an active window.
  ScreenWithField() {
    auto* layout = new QVBoxLayout(window.get());
    layout->addWidget(new QLabel("Contenido de la pantalla"));
    layout->addWidget(field);
    layout->addStretch();
    showAndActivate(*window);
    field->setFocus();
  }

  // Takes the last alert in the window's child order, which the stacked cases rely on being the
  // newest. Gives null when the window holds none.
  ui::AlertDialog* topAlert() const {
    const QList<ui::AlertDialog*> alerts = window->findChildren<ui::AlertDialog*>();
    return alerts.isEmpty() ? nullptr : alerts.last();
  }
  // The widget that a click at `pos` reaches, or the window itself.
  QWidget* widgetAt(const QPoint& pos) const {
    // childAt gives null where no child lies, so the window stands in and callers always get a
    // widget.
    QWidget* child = window->childAt(pos);
    return child ? child : window.get();
  }
};

// isAncestorOf is false for the widget itself, so a hit on the bare overlay needs the separate
// comparison.
bool belongsTo(const QWidget* widget, const QWidget* overlay) {
  return widget == overlay || overlay->isAncestorOf(widget);
}

}  // namespace

class AlertDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void closesBy_data() {
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<bool>("closes");
    QTest::newRow("click on the action") << "action" << true;
    QTest::newRow("click on the dimmed area") << "dimmed" << true;
    QTest::newRow("Esc") << "escape" << true;
    QTest::newRow("Space on the focused action") << "space" << true;
    QTest::newRow("click on the card's text") << "card" << false;
    QTest::newRow("Tab") << "tab" << false;
  }

  void closesBy() {
    QFETCH(QString, gesture);
    QFETCH(bool, closes);
    ScreenWithField screen;
    const QFuture<void> future =
        ui::AlertDialog::show(screen.field, "Error", "No se pudo conectar", "Aceptar");
    // A QPointer turns null when its object is deleted, which lets the end of the test check the
    // deletion without touching a dead alert.
    QPointer<ui::AlertDialog> alert = screen.topAlert();
    QVERIFY(alert && alert->isOpen());
    // The alert covers the window from its origin, so points in alert coordinates, such as
    // cardRect, also serve as window coordinates below.
    QCOMPARE(alert->geometry(), screen.window->rect());
    QCOMPARE(QApplication::focusWidget(), alert->actionButton());

    if (gesture == "action") clickAt(*screen.window, centreInWindow(*alert->actionButton()));
    if (gesture == "dimmed") clickAt(*screen.window, QPoint(20, 20));
    if (gesture == "escape") pressKey(*screen.window, Qt::Key_Escape);
    if (gesture == "space") pressKey(*screen.window, Qt::Key_Space);
    if (gesture == "card") clickAt(*screen.window, alert->cardRect().topLeft() + QPoint(20, 25));
    if (gesture == "tab") pressKey(*screen.window, Qt::Key_Tab);

    // No event loop is spun here: the future has to be finished by the time the gesture helper
    // returns.
    QCOMPARE(future.isFinished(), closes);
    if (closes) {
      QCOMPARE(QApplication::focusWidget(), screen.field);
      // Pending deletions are run first; an alert that is closed but still waiting for deletion
      // would leave the pointer set.
      flushDeletions();
      QVERIFY(alert.isNull());
    } else {
      QVERIFY(alert->isOpen());
      // After Tab the focus is still on the action, so it cannot wander to the field beneath the
      // alert.
      QCOMPARE(QApplication::focusWidget(), alert->actionButton());
    }
  }

  void showsItsTextsAndActionStyle() {
    ScreenWithField screen;
    ui::AlertDialog::show(screen.field, "Aviso", "Ingresa el primer limite", "Aceptar");
    ui::AlertDialog* alert = screen.topAlert();
    QCOMPARE(alert->title(), QString("Aviso"));
    QCOMPARE(alert->message(), QString("Ingresa el primer limite"));
    QCOMPARE(alert->actionText(), QString("Aceptar"));
    QCOMPARE(alert->actionButton()->textColor(), ui::argb(0xFFFF3B30));
    QCOMPARE(alert->cardRect().width(), 270);
    QCOMPARE(alert->cardRect().center(), screen.window->rect().center());
    saveScreenshot(*screen.window, "alert-over-window");
    alert->setDestructive(false);
    QVERIFY(alert->actionButton()->textColor() != ui::argb(0xFFFF3B30));
  }

  // A word wider than the card, such as a Windows path with no break in it,
  // wraps inside the card instead of running past both sides.
  void aWordWiderThanTheCardWrapsInsideIt() {
    ScreenWithField screen;
    const QString path = "Users\\Administrador\\AppData\\Local\\Temp\\puntosdelasucursal\\grafica.png";
    ui::AlertDialog::show(screen.field, "Error", "x", "Aceptar");
    // A one-character message gives the height of a single line. That alert stays open, and
    // topAlert then returns the second one.
    const int oneLine = screen.topAlert()->messageRect().height();
    ui::AlertDialog::show(screen.field, "Error", path, "Aceptar");
    ui::AlertDialog* alert = screen.topAlert();
    QVERIFY2(alert->messageRect().height() >= 2 * oneLine, "the path stays on one line, wider than the card");
    // Wrapping must not alter the stored text: message() gives back the path without added breaks.
    QCOMPARE(alert->message(), path);
    saveScreenshot(*screen.window, "alert-long-path");
  }

  void aSecondAlertOpensOnTopOfTheFirst() {
    ScreenWithField screen;
    const QFuture<void> first = ui::AlertDialog::show(screen.field, "Primero", "Uno", "Aceptar");
    QPointer<ui::AlertDialog> firstAlert = screen.topAlert();
    const QFuture<void> second = ui::AlertDialog::show(screen.field, "Segundo", "Dos", "Aceptar");
    QPointer<ui::AlertDialog> secondAlert = screen.topAlert();
    QVERIFY(firstAlert != secondAlert);
    QVERIFY(belongsTo(screen.widgetAt(centreInWindow(*secondAlert->actionButton())), secondAlert));
    saveScreenshot(*screen.window, "alert-stacked");

    pressKey(*screen.window, Qt::Key_Escape);
    QVERIFY(second.isFinished());
    QVERIFY(!first.isFinished());
    // Focus goes back to what had it when the second alert opened, the first alert's button, and
    // not straight to the field.
    QCOMPARE(QApplication::focusWidget(), firstAlert->actionButton());

    clickAt(*screen.window, centreInWindow(*firstAlert->actionButton()));
    QVERIFY(first.isFinished());
    QCOMPARE(QApplication::focusWidget(), screen.field);
  }

  void opensAboveAnOpenBottomPanel() {
    ScreenWithField screen;
    // Declared after `screen`, so it is destroyed first, while the window still exists.
    ui::BottomPanel panel(screen.field);
    auto* panelField = new QLineEdit;
    panel.setContent(panelField);
    const QFuture<void> panelClosed = panel.open();
    QCOMPARE(QApplication::focusWidget(), panelField);

    const QFuture<void> alertClosed =
        ui::AlertDialog::show(panelField, "Aviso", "Ingresa el segundo limite", "Aceptar");
    ui::AlertDialog* alert = screen.topAlert();
    // Waits for the panel to arrive before the field's centre is used as a hit point. The bottom
    // of a QRect is top + height - 1, hence the last pixel row, height - 1.
    QTRY_COMPARE(panel.panelRect().bottom(), screen.window->height() - 1);
    QVERIFY(belongsTo(screen.widgetAt(centreInWindow(*panelField)), alert));
    saveScreenshot(*screen.window, "alert-over-bottom-panel");

    pressKey(*screen.window, Qt::Key_Escape);
    QVERIFY(alertClosed.isFinished());
    // One Esc closes the alert alone; the panel beneath stays open and its field gets the focus
    // back.
    QVERIFY(panel.isOpen());
    QVERIFY(!panelClosed.isFinished());
    QCOMPARE(QApplication::focusWidget(), panelField);
  }

  void followsTheWindowAndStaysAboveNewWidgets() {
    ScreenWithField screen;
    ui::AlertDialog::show(screen.field, "Error", "Mensaje", "Aceptar");
    ui::AlertDialog* alert = screen.topAlert();

    screen.window->resize(500, 400);
    QCOMPARE(alert->geometry(), QRect(0, 0, 500, 400));
    QCOMPARE(alert->cardRect().center(), alert->rect().center());

    // A new child is stacked above its older siblings, so the alert has to raise itself again. The
    // probe at (10, 10) lies on the dimmed area, clear of the centred card.
    auto* lateWidget = new QLabel("nuevo", screen.window.get());
    lateWidget->setGeometry(screen.window->rect());
    lateWidget->show();
    QVERIFY(belongsTo(screen.widgetAt(QPoint(10, 10)), alert));
  }
};

static const Registration<AlertDialogTest> registration;

#include "alert_dialog_test.moc"
