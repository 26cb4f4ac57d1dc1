/*
 * Does the one-time setup after QApplication exists and before any widget is built; the window is
 * owned here and outlives the event loop.
 */
#include "main/my_app.h"
#include "main/window_setup.h"
#include "theme_locale/app_theme.h"
#include "theme_locale/typeface.h"
#include "ui/accessibility/accessible_widgets.h"

#include <QApplication>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  typeface::install();
  AppTheme::initialize();
  ui::installAccessibleWidgets();

  const MyApp app;
  const auto state = app.createState();
  const auto window = state->build();
  window_setup::schedule(*window);
  return QApplication::exec();
}
