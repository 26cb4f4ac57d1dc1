#pragma once

#include <QString>
#include <QStringList>

// The program's own localisation: English only, and no texts of its own,
// since every text shown is a fixed Spanish literal.
class AppLocalizations {
 public:
  static QStringList languages();
};

class AppLocalizationsDelegate {
 public:
  // `localeName` is the locale's text form, language first and further parts
  // after "_"; one trailing "_" (an empty country) is ignored.
  bool isSupported(const QString& localeName) const;
  AppLocalizations load(const QString& localeName) const;
  bool shouldReload(const AppLocalizationsDelegate& previous) const;
};
