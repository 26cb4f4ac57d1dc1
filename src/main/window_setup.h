#pragma once

class QWidget;

// Brings up the main window once the event loop runs: minimum 650×400, size
// 800×650 centred on the screen under the mouse pointer (the primary screen
// when none), then maximised, shown, activated and focused.
namespace window_setup {
void schedule(QWidget& window);
void run(QWidget& window);
}  // namespace window_setup
