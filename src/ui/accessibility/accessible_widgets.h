#pragma once

namespace ui {

// Gives our painted widgets their interfaces for assistive technology.
// Call once the application exists, before windows are shown; costs nothing
// while no assistive technology asks.
void installAccessibleWidgets();

}  // namespace ui
