#pragma once

#include <QSettings>

// Holds the preference store for the life of the program and reads the
// stored theme mode from it.
class AppTheme {
 public:
  enum class ThemeMode { System, Light, Dark };

  AppTheme() = delete;

  // Opens the store once; later calls give the same store. When the store
  // cannot be read, warns on standard error and gives none: the program then
  // runs with its defaults and remembers nothing.
  static QSettings* initialize();

  // The store opened by initialize, or none before it (or when unreadable).
  static QSettings* preferences();

  // "__theme_mode__": true is dark, false is light, no entry follows the system.
  static ThemeMode themeMode();
};
