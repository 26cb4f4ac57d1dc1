#pragma once

#include "theme_locale/app_theme.h"

#include <QWidget>

#include <memory>

// The root of the user interface: one window, titled, whose only screen is
// the dashboard.
class MyAppState {
 public:
  MyAppState();

  AppTheme::ThemeMode themeMode() const { return themeMode_; }

  // A new root window holding a new dashboard screen.
  std::unique_ptr<QWidget> build() const;

 private:
  AppTheme::ThemeMode themeMode_;  // read once, when the root starts
};

class MyApp {
 public:
  std::unique_ptr<MyAppState> createState() const { return std::make_unique<MyAppState>(); }
};
