#pragma once

// Gives the test a preference store of its own. Declare one at namespace
// scope, so that it is set before main and before any QSettings.
//
// On Linux the store is a file under XDG_CONFIG_HOME, pointed at a folder of
// the test's own. On Windows it is the registry, which no folder redirects:
// the program's key is emptied when the test starts and when it ends.

#include <QSettings>
#include <QTemporaryDir>
#include <QtGlobal>

class PrivateConfigFolder {
 public:
  PrivateConfigFolder() {
    qputenv("XDG_CONFIG_HOME", folder_.path().toUtf8());
    clearRegistryKey();
  }
  ~PrivateConfigFolder() { clearRegistryKey(); }
  PrivateConfigFolder(const PrivateConfigFolder&) = delete;
  PrivateConfigFolder& operator=(const PrivateConfigFolder&) = delete;

 private:
  static void clearRegistryKey() {
#ifdef Q_OS_WIN
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Virento"),
              QStringLiteral("Lumedra"))
        .clear();
#endif
  }

  QTemporaryDir folder_;
};
