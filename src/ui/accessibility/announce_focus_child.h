#pragma once

class QWidget;

namespace ui {

// For painted widgets whose keyboard focus rests on an inner item (a list
// entry, a legend entry): screen readers follow the item their interface
// reports as focusChild(), once they hear a Focus event for it.

// Sends that event now; nothing while `widget` reports no focused item.
void announceFocusChild(QWidget& widget);

// Sends it on the next pass of the event loop; for focusInEvent, which runs
// before Qt announces the widget itself. Screen readers keep the last Focus
// event they heard, so the item's must come after the widget's.
void announceFocusChildAfterQt(QWidget& widget);

}  // namespace ui
