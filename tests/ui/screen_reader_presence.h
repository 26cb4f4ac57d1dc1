#pragma once

namespace widgettest {

// Makes Qt's accessibility switch on the way a screen reader does on this
// platform. On Linux the AT-SPI bus the suite runs on does it
// (run_with_accessibility_bus.sh), so there is nothing to do; on Windows a
// screen reader asks a window for its UI Automation root.
void announceScreenReader();

}  // namespace widgettest
