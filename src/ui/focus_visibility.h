#pragma once

class QWidget;

namespace ui {

// Whether our widgets draw their keyboard-focus ring. As the web's
// :focus-visible decides it: the ring shows while the keyboard was the last
// thing the user used (Tab, arrows, a shortcut), not at start and not after a
// press of the mouse or a touch; the next key brings it back.

// Starts following the application's input; our focusable widgets call it
// when they are built, so that the first key or click is seen.
void followInputModality();

// True when `widget` has keyboard focus and the keyboard was used last.
bool showsFocusRing(const QWidget& widget);

}  // namespace ui
