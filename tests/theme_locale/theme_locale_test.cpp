/*
 * Checks how the theme mode is derived from a settings entry, and which locale names the
 * localizations delegate accepts. The table-driven cases get their rows from the matching _data
 * slot, and each theme row rewrites the same entry in the one store that they share.
 */
#include "theme_locale/app_theme.h"
#include "theme_locale/internationalization.h"

#include "support/private_config.h"

#include <QTest>

Q_DECLARE_METATYPE(AppTheme::ThemeMode)

class ThemeLocaleTest : public QObject {
  Q_OBJECT

 private slots:
  void themeModeFollowsTheStoredEntry_data() {
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<AppTheme::ThemeMode>("mode");
    QTest::newRow("no entry") << QVariant() << AppTheme::ThemeMode::System;
    QTest::newRow("true") << QVariant(true) << AppTheme::ThemeMode::Dark;
    QTest::newRow("false") << QVariant(false) << AppTheme::ThemeMode::Light;
    // How another run reads a stored bool back: the INI format keeps no types.
    QTest::newRow("true as text") << QVariant(QStringLiteral("true")) << AppTheme::ThemeMode::Dark;
    QTest::newRow("false as text") << QVariant(QStringLiteral("false")) << AppTheme::ThemeMode::Light;
    // Text that is neither "true" nor "false" falls back to System, just as a missing entry does.
    QTest::newRow("another text") << QVariant(QStringLiteral("dark")) << AppTheme::ThemeMode::System;
  }

  void themeModeFollowsTheStoredEntry() {
    QFETCH(QVariant, stored);
    QFETCH(AppTheme::ThemeMode, mode);
    QSettings* store = AppTheme::initialize();
    QVERIFY(store);
    QCOMPARE(AppTheme::initialize(), store);  // one store for the whole run
    // The store outlives each row, so the previous row's value must go first; otherwise "no entry"
    // would read what an earlier row left.
    store->remove(QStringLiteral("__theme_mode__"));
    if (stored.isValid()) store->setValue(QStringLiteral("__theme_mode__"), stored);
    QCOMPARE(AppTheme::themeMode(), mode);
  }

  void onlyEnglishIsSupported_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("supported");
    QTest::newRow("en") << "en" << true;
    // An empty country part counts as none, but a second underscore, as in "en__", is already
    // refused.
    QTest::newRow("en with an empty country") << "en_" << true;
    QTest::newRow("en_US") << "en_US" << false;
    QTest::newRow("es") << "es" << false;
    QTest::newRow("es_MX") << "es_MX" << false;
    QTest::newRow("en__") << "en__" << false;
  }

  void onlyEnglishIsSupported() {
    QFETCH(QString, locale);
    QFETCH(bool, supported);
    QCOMPARE(AppLocalizationsDelegate().isSupported(locale), supported);
  }

  void delegateNeverReloads() {
    const AppLocalizationsDelegate previous;
    QVERIFY(!AppLocalizationsDelegate().shouldReload(previous));
    QCOMPARE(AppLocalizations::languages(), QStringList{"en"});
  }
};

// Being a static object, it is constructed before main runs, and so before a case first calls
// AppTheme::initialize().
static const PrivateConfigFolder config;
QTEST_GUILESS_MAIN(ThemeLocaleTest)

#include "theme_locale_test.moc"
