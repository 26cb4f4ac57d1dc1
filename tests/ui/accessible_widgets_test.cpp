// Our painted widgets as assistive technology finds them: role, name, value,
// state, children and actions, and the events sent when they change.

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include "accessibility_events.h"
#include "ui/alert_banner.h"
#include "ui/alert_dialog.h"
#include "ui/bottom_panel.h"
#include "ui/circular_progress.h"
#include "ui/dropdown_menu.h"
#include "ui/dropdown_selector.h"
#include "ui/flat_text_button.h"
#include "ui/radio_option_row.h"
#include "ui/round_icon_button.h"
#include "widget_test_support.h"

using namespace widgettest;

namespace {

QAccessibleInterface* accessible(QObject* object) { return QAccessible::queryAccessibleInterface(object); }

// Gives an empty list for an object without an interface or without actions, so callers can
// compare the result directly. act() has no such check and needs an interface that offers actions.
QStringList actionsOf(QAccessibleInterface* iface) {
  QAccessibleActionInterface* actions = iface ? iface->actionInterface() : nullptr;
  return actions ? actions->actionNames() : QStringList();
}

void act(QAccessibleInterface* iface, const QString& action) { iface->actionInterface()->doAction(action); }

// A selector of two branches in a window, with a row after it to tab to.
struct SelectorScreen {
  // Members are initialized in the order of declaration, so the window must stay first: the other
  // two take it as their parent. It also deletes them, which is why they are plain pointers.
  std::unique_ptr<QWidget> window = makeWindow({600, 400});
  ui::DropdownSelector* selector = new ui::DropdownSelector(window.get());
  ui::RadioOptionRow* next = new ui::RadioOptionRow("Local", window.get());

  SelectorScreen() {
    selector->setAccessibleName("Sucursal");
    selector->setEntries({{"1", "Centro"}, {"2", "Norte"}});
    // Selection goes by the entry's value, "2", while assistive technology gets its label,
    // "Norte".
    selector->setSelectedValue("2");
    selector->resize(selector->sizeHint());
    next->setGeometry(QRect(QPoint(300, 0), next->sizeHint()));
    showAndActivate(*window);
    // Focus starts outside the selector, so that giving it focus later is a real change and sends
    // a Focus event.
    next->setFocus();
  }
};

}  // namespace

// Each case builds a widget in a shown window and looks at it through its accessible interface.
// Changes come from the widget's setters, from keys or from accessible actions, and the events
// they cause are counted in events_, which is new for each case. Counts add up until clear() is
// called, so later expectations in a case include earlier events.
class AccessibleWidgetsTest : public AccessibilityTestCase {
  Q_OBJECT

 private slots:
  void selectorIsAComboBoxValuedByItsLabel() {
    SelectorScreen screen;
    QAccessibleInterface* combo = accessible(screen.selector);
    QCOMPARE(combo->role(), QAccessible::ComboBox);
    QCOMPARE(combo->text(QAccessible::Name), QString("Sucursal"));
    QCOMPARE(combo->text(QAccessible::Value), QString("Norte"));
    QAccessibleTextInterface* shown = combo->textInterface();
    QVERIFY(shown);
    // An end of -1 means up to the end of the text.
    QCOMPARE(shown->text(0, -1), QString("Norte"));
    QCOMPARE(shown->characterCount(), 5);
    // The end offset is exclusive: 1 to 3 in "Norte" covers the characters at 1 and 2, "or". An
    // end past the text is cut to its length, so 3 to 99 gives "te".
    QCOMPARE(shown->text(1, 3), QString("or"));
    QCOMPARE(shown->text(3, 99), QString("te"));
    QVERIFY(!combo->editableTextInterface());
    QVERIFY(combo->state().focusable);
    QVERIFY(combo->state().expandable && combo->state().collapsed && !combo->state().expanded);
    // Only the first two actions and their order are fixed; others may follow them.
    QCOMPARE(actionsOf(combo).mid(0, 2),
             (QStringList{QAccessibleActionInterface::pressAction(),
                          QAccessibleActionInterface::showMenuAction()}));

    events_->clear();
    screen.selector->setFocus(Qt::TabFocusReason);
    QCOMPARE(events_->of(screen.selector, QAccessible::Focus).size(), 1);
    QVERIFY(combo->state().focused);

    // Setting the same value twice must send one ValueChanged, or a screen reader would repeat the
    // value.
    screen.selector->setSelectedValue("1");
    screen.selector->setSelectedValue("1");
    const auto changes = events_->of(screen.selector, QAccessible::ValueChanged);
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes.first().value.toString(), QString("Centro"));
    QCOMPARE(combo->text(QAccessible::Value), QString("Centro"));

    // Without entries there is nothing to choose: the value is empty, the selector is disabled,
    // and press is no longer offered.
    screen.selector->setEntries({});
    QCOMPARE(combo->text(QAccessible::Value), QString());
    QVERIFY(combo->state().disabled);
    QVERIFY(actionsOf(combo).isEmpty() || !actionsOf(combo).contains(QAccessibleActionInterface::pressAction()));
  }

  void selectorsOpenListIsAListOfItsBranches() {
    SelectorScreen screen;
    screen.selector->setFocus(Qt::TabFocusReason);
    QSignalSpy activated(screen.selector, &ui::DropdownSelector::activated);
    QAccessibleInterface* combo = accessible(screen.selector);
    events_->clear();
    act(combo, QAccessibleActionInterface::showMenuAction());
    QVERIFY(screen.selector->isMenuOpen());
    QVERIFY(combo->state().expanded);
    // One event for the expansion. The list is not cleared afterwards, so closing brings the count
    // to 2 at the end of this case.
    QCOMPARE(events_->of(screen.selector, QAccessible::StateChanged).size(), 1);

    ui::DropdownMenu* menu = screen.selector->menu();
    QAccessibleInterface* list = accessible(menu);
    QCOMPARE(list->role(), QAccessible::List);
    QCOMPARE(list->text(QAccessible::Name), QString("Sucursal"));
    QCOMPARE(list->childCount(), 2);
    // These pointers are used again after the highlight moves, so the list must keep handing out
    // the same items.
    QAccessibleInterface* centro = list->child(0);
    QAccessibleInterface* norte = list->child(1);
    QCOMPARE(centro->role(), QAccessible::ListItem);
    QCOMPARE(centro->text(QAccessible::Name), QString("Centro"));
    QCOMPARE(norte->text(QAccessible::Name), QString("Norte"));
    // The list opens with the highlight on the selected entry. Selected and focused are separate
    // states: the arrow key below moves the focused one.
    QVERIFY(norte->state().selected && !centro->state().selected);
    QVERIFY(norte->state().focused);
    QCOMPARE(list->indexOfChild(centro), 0);
    QCOMPARE(centro->parent(), list);
    QCOMPARE(list->child(1), norte);  // the same item, asked again
    // Both the item's rectangle and childAt use screen coordinates, so the centre needs no
    // conversion.
    QVERIFY(list->childAt(norte->rect().center().x(), norte->rect().center().y()) == norte);

    // The highlight walks with the arrows; each step is a focus on the entry.
    pressKey(*screen.window, Qt::Key_Up);
    QVERIFY(!events_->of(menu, QAccessible::Focus, 0).isEmpty());
    QVERIFY(centro->state().focused && !norte->state().focused);

    // Pressing the item through its action has the full effect of choosing it: the signal carries
    // the entry's value "1", not its label, and the list closes.
    act(centro, QAccessibleActionInterface::pressAction());
    QCOMPARE(activated.count(), 1);
    QCOMPARE(activated.first().first().toString(), QString("1"));
    QVERIFY(!screen.selector->isMenuOpen());
    QCOMPARE(events_->of(screen.selector, QAccessible::StateChanged).size(), 2);
    QVERIFY(combo->state().collapsed);
  }

  void openingTheListByKeyboardEndsFocusOnItsCurrentEntry_data() {
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    // The modifiers are wrapped in the column's exact type, because QTest checks the type of each
    // value streamed into a row.
    QTest::newRow("Space") << Qt::Key_Space << Qt::KeyboardModifiers();
    QTest::newRow("Enter") << Qt::Key_Return << Qt::KeyboardModifiers();
    QTest::newRow("Alt+Down") << Qt::Key_Down << Qt::KeyboardModifiers(Qt::AltModifier);
  }

  // Qt announces the list itself after its focusInEvent; the entry's Focus
  // event must come after that one, or the screen reader rests on the list.
  void openingTheListByKeyboardEndsFocusOnItsCurrentEntry() {
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    SelectorScreen screen;
    screen.selector->setFocus(Qt::TabFocusReason);
    // Sets the starting point: the later checks would mean little if the screen reader were not on
    // the selector first.
    QCOMPARE(events_->lastFocus(), QString("ComboBox Sucursal"));

    pressKey(*screen.window, key, modifiers);
    QVERIFY(screen.selector->isMenuOpen());
    ui::DropdownMenu* menu = screen.selector->menu();
    // Child -1 selects the event for the list itself, as opposed to one for an entry.
    QCOMPARE(events_->of(menu, QAccessible::Focus, -1).size(), 1);
    // The entry's event may come only once the event loop runs again, so this one waits; the
    // checks after the arrow keys compare at once.
    QTRY_COMPARE(events_->lastFocus(), QString("ListItem Norte"));
    QCOMPARE(events_->of(menu, QAccessible::Focus, 1).size(), 1);

    // Arrows move it; a key that finds the highlight already at an end is no news.
    pressKey(*screen.window, Qt::Key_Up);
    QCOMPARE(events_->lastFocus(), QString("ListItem Centro"));
    // Baseline for what follows. Up and Home find the highlight already on the first entry and
    // must add nothing. End then adds one event, and Down on the last entry none, hence the
    // baseline plus 1.
    const qsizetype focusEvents = events_->of(menu, QAccessible::Focus).size();
    pressKey(*screen.window, Qt::Key_Up);
    pressKey(*screen.window, Qt::Key_Home);
    QCOMPARE(events_->of(menu, QAccessible::Focus).size(), focusEvents);
    pressKey(*screen.window, Qt::Key_End);
    QCOMPARE(events_->lastFocus(), QString("ListItem Norte"));
    pressKey(*screen.window, Qt::Key_Down);
    QCOMPARE(events_->of(menu, QAccessible::Focus).size(), focusEvents + 1);

    // The pointer moves the highlight too, and the screen reader with it. (It
    // passes the highlighted entry first: a move to where the last one ended
    // would not reach the window at all.)
    QTest::mouseMove(screen.window->windowHandle(), menu->entryRect(1).center());
    QTest::mouseMove(screen.window->windowHandle(), menu->entryRect(0).center());
    QCOMPARE(events_->lastFocus(), QString("ListItem Centro"));

    // Closed, the list hands focus back to the selector, and so does the screen reader.
    pressKey(*screen.window, Qt::Key_Escape);
    // Escape closes the list without choosing, and the focus returns to the selector. That last
    // Focus event may be delayed, so it is waited for.
    QVERIFY(!screen.selector->isMenuOpen());
    QTRY_COMPARE(events_->lastFocus(), QString("ComboBox Sucursal"));
  }

  void filterRowsAreRadioButtons() {
    auto window = makeWindow({400, 60});
    auto* layout = new QHBoxLayout(window.get());
    auto* local = new ui::RadioOptionRow("Local");
    auto* foraneo = new ui::RadioOptionRow("Foráneo");
    // The rows are made without a parent; adding them to the window's layout gives them one, and
    // with it an owner.
    layout->addWidget(local);
    layout->addWidget(foraneo);
    showAndActivate(*window);
    QSignalSpy tapped(foraneo, &ui::RadioOptionRow::rowTapped);

    QAccessibleInterface* radio = accessible(foraneo);
    QCOMPARE(radio->role(), QAccessible::RadioButton);
    QCOMPARE(radio->text(QAccessible::Name), QString("Foráneo"));
    QCOMPARE(accessible(local)->text(QAccessible::Name), QString("Local"));
    QVERIFY(radio->state().checkable && !radio->state().checked);

    foraneo->setChecked(true);
    // A repeated setChecked changes nothing, so only one StateChanged is expected for the two
    // calls.
    foraneo->setChecked(true);
    QVERIFY(radio->state().checked);
    const auto changes = events_->of(foraneo, QAccessible::StateChanged);
    QCOMPARE(changes.size(), 1);
    QVERIFY(changes.first().changedStates.checked);

    QVERIFY(actionsOf(radio).contains(QAccessibleActionInterface::toggleAction()));
    // Both actions act as a tap on the row and emit rowTapped, even though it is already checked,
    // so two actions give two signals.
    act(radio, QAccessibleActionInterface::toggleAction());
    act(radio, QAccessibleActionInterface::pressAction());
    QCOMPARE(tapped.count(), 2);
  }

  void roundButtonIsNamedByItsTooltip() {
    auto window = makeWindow({100, 100});
    auto* button = new ui::RoundIconButton(window.get());
    // The button's only text is an icon character from the private use area, which is useless when
    // read aloud, so the name has to come from elsewhere.
    button->setGlyph(QFont(), QString(QChar(0xF1DE)));
    button->setToolTip("Configurar metas");
    showAndActivate(*window);
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    QAccessibleInterface* iface = accessible(button);
    QCOMPARE(iface->role(), QAccessible::Button);
    QCOMPARE(iface->text(QAccessible::Name), QString("Configurar metas"));
    QVERIFY(iface->state().focusable);
    QCOMPARE(actionsOf(iface).first(), QAccessibleActionInterface::pressAction());
    act(iface, QAccessibleActionInterface::pressAction());
    QCOMPARE(clicked.count(), 1);
    // An explicit accessible name takes precedence over the tooltip, and the interface already
    // held picks it up.
    button->setAccessibleName("Metas");
    QCOMPARE(iface->text(QAccessible::Name), QString("Metas"));
  }

  void progressIsABusyProgressBar() {
    auto window = makeWindow({150, 150});
    auto* progress = new ui::CircularProgress(window.get());
    progress->setAccessibleName("Cargando");
    showAndActivate(*window);
    QAccessibleInterface* iface = accessible(progress);
    QCOMPARE(iface->role(), QAccessible::ProgressBar);
    QCOMPARE(iface->text(QAccessible::Name), QString("Cargando"));
    // The busy state tells a screen reader that work is going on.
    QVERIFY(iface->state().busy);
  }

  // Shown or changed it stays silent; announced, it is one alert.
  void bannerIsAnnouncedOnlyWhenAsked() {
    auto window = makeWindow({600, 400});
    auto* banner = new ui::AlertBanner(window.get());
    showAndActivate(*window);
    // Drops what showing the window sent, so the counts below cover the banner alone.
    events_->clear();
    banner->setText("Sin conexión con el servicio · reintentando");
    banner->show();
    QCOMPARE(events_->of(banner, QAccessible::Alert).size(), 0);
    banner->announce();
    // The earlier count was 0 and nothing was cleared since, so this one alert comes from
    // announce().
    QCOMPARE(events_->of(banner, QAccessible::Alert).size(), 1);
    QCOMPARE(accessible(banner)->text(QAccessible::Name), QString("Sin conexión con el servicio · reintentando"));
  }

  void alertIsAnnouncedAndReadable() {
    auto window = makeWindow({600, 400});
    showAndActivate(*window);
    events_->clear();
    (void)ui::AlertDialog::show(window.get(), "Aviso", "Ingresa el primer limite", "Aceptar");
    // The dialog is found as a child of the window. A QPointer is used because closing deletes the
    // dialog, and the last check needs to see that happen.
    const QPointer<ui::AlertDialog> alert = window->findChild<ui::AlertDialog*>();
    QVERIFY(alert);
    QCOMPARE(events_->of(alert, QAccessible::Alert).size(), 1);

    QAccessibleInterface* iface = accessible(alert);
    QCOMPARE(iface->role(), QAccessible::AlertMessage);
    QCOMPARE(iface->text(QAccessible::Name), QString("Aviso"));
    QCOMPARE(iface->text(QAccessible::Description), QString("Ingresa el primer limite"));
    QVERIFY(iface->state().modal);
    // The message comes before the button, so going through the children reads the text first and
    // then the way to close it.
    QCOMPARE(iface->childCount(), 2);
    QAccessibleInterface* message = iface->child(0);
    QCOMPARE(message->role(), QAccessible::StaticText);
    QCOMPARE(message->text(QAccessible::Name), QString("Ingresa el primer limite"));
    // The message's rectangle is in screen coordinates; mapped back, its centre must lie inside
    // the dialog.
    QVERIFY(alert->rect().contains(alert->mapFromGlobal(message->rect().center())));
    QCOMPARE(iface->indexOfChild(message), 0);
    QAccessibleInterface* button = iface->child(1);
    QCOMPARE(button->role(), QAccessible::Button);
    QCOMPARE(button->text(QAccessible::Name), QString("Aceptar"));
    QCOMPARE(iface->indexOfChild(button), 1);
    // The button has focus as soon as the dialog opens, so a key press can answer it without
    // tabbing.
    QVERIFY(button->state().focused);

    act(button, QAccessibleActionInterface::pressAction());
    // Deletion may wait for the event loop, hence the retry. The interfaces taken above belong to
    // the dialog and must not be used after this.
    QTRY_VERIFY(!alert);  // closed, and gone
  }

  void plainTopLevelWidgetIsAWindowNamedByItsTitle() {
    auto window = makeWindow({200, 100});
    window->setWindowTitle("Virento - Lumedra");
    auto* child = new QWidget(window.get());
    showAndActivate(*window);
    QAccessibleInterface* iface = accessible(window.get());
    QCOMPARE(iface->role(), QAccessible::Window);
    QCOMPARE(iface->text(QAccessible::Name), QString("Virento - Lumedra"));
    // The same plain widget class gets a different role by its place: a top-level one is a Window,
    // a nested one just a Client area.
    QCOMPARE(accessible(child)->role(), QAccessible::Client);
  }

  void bottomPanelIsAModalDialogNamedByItsHeading() {
    auto window = makeWindow({600, 400});
    showAndActivate(*window);
    auto* panel = new ui::BottomPanel(window.get());
    // The name is set on the panel itself; the label with the same text is only part of the
    // content.
    panel->setAccessibleName("Configura metas");
    auto* content = new QWidget;
    auto* layout = new QHBoxLayout(content);
    layout->addWidget(new QLabel("Configura metas"));
    layout->addWidget(new ui::FlatTextButton("Guardar"));
    panel->setContent(content);
    (void)panel->open();
    QAccessibleInterface* iface = accessible(panel);
    QCOMPARE(iface->role(), QAccessible::Dialog);
    QCOMPARE(iface->text(QAccessible::Name), QString("Configura metas"));
    QVERIFY(iface->state().modal);
    QVERIFY(!iface->state().invisible);
    panel->close();
    // The panel is read through the same interface after closing, so it must still exist then:
    // closing makes it invisible and does not delete it at once.
    QVERIFY(iface->state().invisible);
  }
};

static const Registration<AccessibleWidgetsTest> registration;

#include "accessible_widgets_test.moc"
