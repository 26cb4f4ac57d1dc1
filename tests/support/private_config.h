#pragma once

// Points the preference store at a folder of the test's own. Declare one at
// namespace scope, so that it is set before main and before any QSettings.

#include <QTemporaryDir>
#include <QtGlobal>

class PrivateConfigFolder {
 public:
  PrivateConfigFolder() { qputenv("XDG_CONFIG_HOME", folder_.path().toUtf8()); }

 private:
  QTemporaryDir folder_;
};
