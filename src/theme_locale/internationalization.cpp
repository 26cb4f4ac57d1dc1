#include "theme_locale/internationalization.h"

// Offers English alone and gives the same empty texts for every locale.
QStringList AppLocalizations::languages() { return {QStringLiteral("en")}; }

bool AppLocalizationsDelegate::isSupported(const QString& localeName) const {
  QString name = localeName;
  // "en_" is cut to "en" and matches; "en_US" keeps its country and does not.
  if (name.endsWith(QLatin1Char('_'))) name.chop(1);
  return AppLocalizations::languages().contains(name);
}

AppLocalizations AppLocalizationsDelegate::load(const QString& /*localeName*/) const { return {}; }

bool AppLocalizationsDelegate::shouldReload(const AppLocalizationsDelegate& /*previous*/) const {
  return false;
}
