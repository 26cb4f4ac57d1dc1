/*
 * Opens the user's settings once, keeps them in a function-local static and answers the theme mode
 * from them. initialize has to run first: until then, or after a failed opening, preferences gives
 * null and themeMode gives System.
 */
#include "theme_locale/app_theme.h"

#include "theme_locale/preference_values.h"

#include <cstdio>
#include <memory>

namespace {

struct Store {
  bool opened = false;
  std::unique_ptr<QSettings> settings;
};

Store& store() {
  static Store instance;
  return instance;
}

}  // namespace

QSettings* AppTheme::initialize() {
  Store& current = store();
  if (current.opened) return current.settings.get();
  // Set before the status check, so a failed opening is neither tried nor warned about again;
  // later calls just return null.
  current.opened = true;
  auto settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                              QStringLiteral("Virento"), QStringLiteral("Lumedra"));
  if (settings->status() != QSettings::NoError) {
    std::fprintf(stderr,
                 "Aviso: no se pudieron leer las preferencias (%s); se usan los valores por "
                 "omisión y no se recordarán las elecciones.\n",
                 qUtf8Printable(settings->fileName()));
    return nullptr;
  }
  current.settings = std::move(settings);
  return current.settings.get();
}

QSettings* AppTheme::preferences() { return store().settings.get(); }

AppTheme::ThemeMode AppTheme::themeMode() {
  QSettings* settings = preferences();
  if (!settings) return ThemeMode::System;
  const auto dark = preference_values::readBool(*settings, QStringLiteral("__theme_mode__"));
  if (!dark) return ThemeMode::System;
  return *dark ? ThemeMode::Dark : ThemeMode::Light;
}
