/*
 * Runs the dashboard against the real service, stops the service, changes the branch while it is
 * down and starts it again; the new branch's data must then arrive with no further choice made.
 * ServiceProcess keeps its ports and database across the restart, so the settings installed at the
 * beginning serve for the whole test. What is on display is recognized by the selected branch, the
 * number of operators and, where given, the base goal.
 */
#include "service_restart_drill.h"

#include "drill_service.h"
#include "service_process.h"
#include "watched_dashboard.h"

#include "backend/database_connect.h"
#include "support/stdout_capture.h"
#include "theme_locale/app_theme.h"

#include <QTest>

// Without the service in the build the drill skips, and needs none of this.
#ifdef LUMEDRA_SERVICE_EXECUTABLE
namespace {

// The demo data's first two branches.
const QString kFirstBranch = QStringLiteral("12");
// The two branches have different numbers of operators, 14 and 19, so the length of the list tells
// whose data is on display.
constexpr qsizetype kFirstBranchOperators = 14;
const QString kSecondBranch = QStringLiteral("27");
constexpr qsizetype kSecondBranchOperators = 19;
constexpr std::int64_t kSecondBranchBase = 120;

ServiceSettings settingsFor(const ServiceProcess& service) {
  ServiceSettings settings = service.clientSettings();
  settings.probeTimeout = drill::kProbeTimeout;
  settings.stallTimeout = drill::kStallTimeout;
  return settings;
}

// `branch` is the selection and `operators` the size of the list held, and the two may belong to
// different branches: during the outage branch 27 is selected with the 14 operators of branch 12.
// Without a `base` the goals are not looked at; with one they must be present and equal to it.
bool shows(const consultaOperadoresState& state, const QString& branch, std::optional<std::int64_t> base,
           qsizetype operators) {
  return !state.cargando && state.sucursalSeleccionada == branch && state.listaOperadores.size() == operators &&
         (!base || (state.metasSucursal && state.metasSucursal->meta_base == *base));
}

}  // namespace
#endif

void ServiceRestartDrill::init() {
  // With no saved choice the dashboard starts on its own default, which the first wait expects to
  // be branch 12.
  QSettings* store = AppTheme::initialize();
  store->clear();
  store->sync();
}

void ServiceRestartDrill::serviceStopsAndComesBack() {
#ifndef LUMEDRA_SERVICE_EXECUTABLE
  QSKIP("lumedra-service is not part of this build (LUMEDRA_BUILD_SERVICE=OFF)");
#else
  ServiceProcess service(QStringLiteral(LUMEDRA_SERVICE_EXECUTABLE), QStringLiteral(LUMEDRA_TEST_CERTS_DIR));
  QVERIFY2(service.start(), qPrintable(service.log()));
  DatabaseProvider::setSettings(settingsFor(service));
  StdoutCapture output;
  WatchedDashboard dashboard(drill::kRefreshPeriod, WatchedDashboard::Answers::Untagged);
  auto& state = dashboard.state();
  dashboard.start();
  QVERIFY2(QTest::qWaitFor([&] { return shows(state, kFirstBranch, std::nullopt, kFirstBranchOperators); },
                           drill::kWaitMs),
           qPrintable(dashboard.describe()));
  QVERIFY2(dashboard.errors().isEmpty(), qPrintable(dashboard.describe()));

  service.stop();
  dashboard.selectBranch(kSecondBranch);
  QVERIFY2(QTest::qWaitFor([&] { return dashboard.errors().size() >= 2; }, drill::kWaitMs),
           qPrintable(dashboard.describe()));
  const QString printed = QString::fromUtf8(output.text());
  for (const QString& error : dashboard.errors()) QVERIFY2(printed.contains(error + u'\n'), qPrintable(error));
  // Nothing arrived, so nothing changed: no goals or points were made up for
  // the new branch, and the first branch's stay as they were.
  QVERIFY(shows(state, kSecondBranch, std::nullopt, kFirstBranchOperators));
  // The earlier goals must still be there, and must not be the 120 that belongs to the second
  // branch.
  QVERIFY(state.metasSucursal && state.metasSucursal->meta_base != kSecondBranchBase);

  QVERIFY2(service.start(), qPrintable(service.log()));
  // Nothing is selected after the restart, so only the dashboard's own refresh can bring in these
  // goals and the 19 operators.
  QVERIFY2(QTest::qWaitFor([&] { return shows(state, kSecondBranch, kSecondBranchBase, kSecondBranchOperators); },
                           drill::kWaitMs),
           qPrintable(dashboard.describe()));
  QVERIFY2(QTest::qWaitFor([&] { return !state.consultando; }, drill::kWaitMs), qPrintable(dashboard.describe()));
  QVERIFY2(dashboard.notices().isEmpty(), qPrintable(dashboard.describe()));
#endif
}
