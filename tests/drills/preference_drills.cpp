/*
 * Breaks the preference file in four ways, before the dashboard starts and again during a run. The
 * first case needs a child process, because init() has already opened the store in this one; the
 * child gets its config folder and the choice to expect through its environment and answers with
 * its exit code and output. The second case works on this process's own store. Once a file is
 * broken, both tests mend it before any check that could end them, so a failure leaves no broken
 * file behind for the next row.
 */
#include "preference_drills.h"

#include "drill_service.h"
#include "preferences_at_start.h"
#include "store_breakage.h"
#include "watched_dashboard.h"

#include "backend/database_connect.h"
#include "theme_locale/app_theme.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(StoreFault)

namespace {

const QString kStoredBranch = QStringLiteral("9");
const QString kStoredFilter = QStringLiteral("Local");
const QString kUnreadableWarning = QStringLiteral("Aviso: no se pudieron leer las preferencias");

void addFaultRows() {
  QTest::newRow("store file is a folder") << StoreFault::FileIsAFolder;
  QTest::newRow("store folder is a file") << StoreFault::FolderIsAFile;
  QTest::newRow("store file unreadable") << StoreFault::FileUnreadable;
  QTest::newRow("store file and folder read-only") << StoreFault::FolderReadOnly;
}

// sync() puts the values in the file at once. Without it they could still be only in memory when
// the file is broken, and the drill would start from an empty store.
void storeChoices(QSettings& store, const QString& branch, const QString& filter) {
  store.setValue(QStringLiteral("sucursalFiltro"), branch);
  store.setValue(QStringLiteral("filtro"), filter);
  store.sync();
}

QString storedBranchIn(const QString& storeFile) {
  return QSettings(storeFile, QSettings::IniFormat).value(QStringLiteral("sucursalFiltro")).toString();
}

const char* kRootSkip =
    "running as root, file permissions stop nothing; the folder/file swaps drill this case";

struct ChildRun {
  bool exitedCleanly = false;
  QString output;
};

// This very test program, as the child that opens the store first.
ChildRun runChild(const QString& configHome, const QString& expectedChoice) {
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Qt looks for a user's settings under this folder on Unix, which leads the child to the
  // prepared file and away from the real user's preferences.
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
  environment.insert(QString::fromLatin1(PreferencesAtStart::kChildVariable), expectedChoice);
  child.setProcessEnvironment(environment);
  child.start(QCoreApplication::applicationFilePath(), {});
  // The child itself waits up to kWaitMs twice, once for its first data and once after its
  // choices, hence double the time here.
  const bool finished = child.waitForFinished(drill::kWaitMs * 2);
  if (!finished) child.kill();
  // After a kill this waits for the process to be gone before its output is read; for a child that
  // has already ended it returns at once.
  child.waitForFinished();
  // `finished` still holds the result of the first wait, so a killed child never counts as clean.
  // A crash or a non-zero exit code fails as well.
  return {finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
          QString::fromUtf8(child.readAllStandardError() + child.readAllStandardOutput())};
}

}  // namespace

void PreferenceDrills::initTestCase() {
#ifdef Q_OS_WIN
  // The store is the registry there: no file to break, and Wine enforces no
  // registry permissions to deny it with.
  QSKIP("the preference store is the registry, not a file");
#endif
}

void PreferenceDrills::init() {
  QSettings* store = AppTheme::initialize();
  store->clear();
  store->sync();
}

void PreferenceDrills::brokenAtStart_data() {
  QTest::addColumn<StoreFault>("fault");
  addFaultRows();
}

void PreferenceDrills::brokenAtStart() {
  QFETCH(StoreFault, fault);
  QTemporaryDir configHome;
  // The relative path has to match the one the application's store uses below its config folder;
  // otherwise the child would find no file and start with defaults in every row.
  const QString storeFile = configHome.filePath(QStringLiteral("Virento/Lumedra.conf"));
  {
    // The inner scope destroys this object before the file is broken, so its destructor cannot
    // write to the path afterwards.
    QSettings stored(storeFile, QSettings::IniFormat);
    storeChoices(stored, kStoredBranch, kStoredFilter);
  }
  if (!breakStore(fault, storeFile)) QSKIP(kRootSkip);
  // Only a read-only store still gives the stored choices.
  const bool readable = fault == StoreFault::FolderReadOnly;
  const QString expected = readable ? kStoredBranch + u'/' + kStoredFilter : QStringLiteral("7/Todos");

  const ChildRun run = runChild(configHome.path(), expected);
  mendStore(fault, storeFile);
  QVERIFY2(run.exitedCleanly, qPrintable(run.output));
  // A store that cannot be read is said so once, on standard error.
  const bool unreadable = fault == StoreFault::FileIsAFolder || fault == StoreFault::FileUnreadable;
  // Compared in both directions: the two remaining faults must print no warning. With the folder
  // replaced there is no store file to find, and a read-only one reads normally.
  QCOMPARE(run.output.contains(kUnreadableWarning), unreadable);
}

void PreferenceDrills::brokenDuringARun_data() {
  QTest::addColumn<StoreFault>("fault");
  addFaultRows();
}

void PreferenceDrills::brokenDuringARun() {
  QFETCH(StoreFault, fault);
  QSettings* store = AppTheme::initialize();
  storeChoices(*store, kStoredBranch, kStoredFilter);
  DrillService service;
  DatabaseProvider::setSettings(service.settings());
  WatchedDashboard dashboard(drill::kRefreshPeriod);
  dashboard.start();
  QVERIFY2(QTest::qWaitFor([&] { return dashboard.showsFresh(kStoredBranch, kStoredFilter, 0); }, drill::kWaitMs),
           qPrintable(dashboard.describe()));

  if (!breakStore(fault, store->fileName())) QSKIP(kRootSkip);
  dashboard.selectBranch(QStringLiteral("12"));
  dashboard.selectFilter(QStringLiteral("Foráneo"));
  // Read after both selections, so the data waited for must be newer than the choices.
  qint64 answered = service.pointsAnswered();
  // The result is kept and checked only after mendStore(), since a failing QVERIFY2 returns at
  // once and would leave the file broken.
  const bool choicesTaken = QTest::qWaitFor(
      [&] { return dashboard.showsFresh(QStringLiteral("12"), QStringLiteral("Foráneo"), answered); },
      drill::kWaitMs);
  // Syncing while the fault is still in place makes the store try to write to the broken file, so
  // a failed write is part of the drill too.
  store->sync();
  mendStore(fault, store->fileName());
  QVERIFY2(choicesTaken, qPrintable(dashboard.describe()));

  // With the file usable again, the next choice is remembered.
  dashboard.selectBranch(QStringLiteral("7"));
  answered = service.pointsAnswered();
  // Only the branch changes here. The filter must still be the one chosen while the file was
  // broken, which shows that it was kept in memory.
  QVERIFY2(QTest::qWaitFor([&] { return dashboard.showsFresh(QStringLiteral("7"), QStringLiteral("Foráneo"), answered); },
                           drill::kWaitMs),
           qPrintable(dashboard.describe()));
  store->sync();
  QCOMPARE(storedBranchIn(store->fileName()), QStringLiteral("7"));
  QVERIFY2(dashboard.errors().isEmpty(), qPrintable(dashboard.describe()));
  QVERIFY2(dashboard.misapplied().isEmpty(), qPrintable(dashboard.describe()));
}
