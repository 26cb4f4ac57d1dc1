/*
 * Chooses the accessibility interface for a widget by its class name. Once installed, the factory
 * is called by Qt while it climbs an object's class chain, and the first interface returned is the
 * one used. Returning null passes the question on to the other factories and then to the base
 * class.
 */
#include "ui/accessibility/accessible_widgets.h"

#include "ui/accessibility/accessible_alert_dialog.h"
#include "ui/accessibility/accessible_bar_chart.h"
#include "ui/accessibility/accessible_circular_progress.h"
#include "ui/accessibility/accessible_dropdown_menu.h"
#include "ui/accessibility/accessible_dropdown_selector.h"
#include "ui/accessibility/accessible_modal_layer.h"
#include "ui/accessibility/accessible_radio_option_row.h"
#include "ui/accessibility/accessible_round_icon_button.h"
#include "ui/alert_dialog.h"
#include "ui/bottom_panel.h"
#include "ui/circular_progress.h"
#include "ui/dropdown_menu.h"
#include "ui/dropdown_selector.h"
#include "ui/radio_option_row.h"
#include "ui/round_icon_button.h"
#include "ui/stacked_bar_chart.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace ui {

namespace {

// Asked with each class name of an object's class chain, most derived first.
QAccessibleInterface* accessibleWidget(const QString& className, QObject* object) {
  // The match is on the exact name, so a subclass of, say, DropdownMenu gets no match on its own
  // name and is matched when Qt climbs to DropdownMenu. The casts below rely on this: a matching
  // name means the object is of that class or derived from it.
  const auto is = [&className](const QMetaObject& type) {
    return className == QLatin1String(type.className());
  };
  if (is(DropdownSelector::staticMetaObject))
    return new AccessibleDropdownSelector(static_cast<DropdownSelector*>(object));
  if (is(DropdownMenu::staticMetaObject))
    return new AccessibleDropdownMenu(static_cast<DropdownMenu*>(object));
  if (is(RadioOptionRow::staticMetaObject))
    return new AccessibleRadioOptionRow(static_cast<RadioOptionRow*>(object));
  if (is(RoundIconButton::staticMetaObject))
    return new AccessibleRoundIconButton(static_cast<RoundIconButton*>(object));
  if (is(CircularProgress::staticMetaObject))
    return new AccessibleCircularProgress(static_cast<CircularProgress*>(object));
  if (is(StackedBarChart::staticMetaObject))
    return new AccessibleBarChart(static_cast<StackedBarChart*>(object));
  if (is(AlertDialog::staticMetaObject))
    return new AccessibleAlertDialog(static_cast<AlertDialog*>(object));
  if (is(BottomPanel::staticMetaObject))
    return new AccessibleModalLayer(static_cast<BottomPanel*>(object), QAccessible::Dialog);
  // A plain widget used as a top-level window would otherwise be a nameless
  // client area to screen readers, not the window they announce by title.
  auto* widget = qobject_cast<QWidget*>(object);
  // Subclasses of QWidget get here too once the climb reaches QWidget itself, provided nothing
  // answered for a more derived class. Child widgets fail isWindow() and are left to Qt's own
  // factory.
  if (is(QWidget::staticMetaObject) && widget && widget->isWindow())
    return new QAccessibleWidget(widget, QAccessible::Window);
  return nullptr;
}

}  // namespace

// Qt asks the most recently installed factory first, so this one is heard before Qt's own. Qt
// takes ownership of the interfaces it returns.
void installAccessibleWidgets() { QAccessible::installFactory(accessibleWidget); }

}  // namespace ui
