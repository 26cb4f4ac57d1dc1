// The fault drills. The preference store lives in a folder of the run's own,
// named before anything opens it; a preference drill runs this program again
// as a child over a broken store (see PreferencesAtStart).

#include "network_fault_drills.h"
#include "out_of_order_drill.h"
#include "preference_drills.h"
#include "preferences_at_start.h"
#include "service_restart_drill.h"
#include "support/process_exit.h"
#include "wall_rotation_drill.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <string_view>
#include <vector>

namespace {

// The drills capture standard output, where the dashboard prints; the test
// log goes to standard error so that no failure is captured with it.
std::vector<char*> argumentsLoggingToStderr(int argc, char** argv) {
  static char output[] = "-o";
  static char toStderr[] = "/dev/stderr,txt";
  std::vector<char*> arguments(argv, argv + argc);
  const bool chosen = std::any_of(arguments.begin(), arguments.end(), [](const char* argument) {
    return std::string_view(argument) == "-o";
  });
  if (!chosen) arguments.insert(arguments.begin() + 1, {output, toStderr});
  return arguments;
}

int runChild(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  PreferencesAtStart child;
  return QTest::qExec(&child, argc, argv);
}

int runDrills(int argc, char** argv) {
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  QCoreApplication app(argc, argv);
  NetworkFaultDrills network;
  OutOfOrderDrill outOfOrder;
  ServiceRestartDrill restart;
  PreferenceDrills preferences;
  WallRotationDrill wall;
  std::vector<char*> arguments = argumentsLoggingToStderr(argc, argv);
  int failures = 0;
  for (QObject* drills : std::initializer_list<QObject*>{&network, &outOfOrder, &restart, &preferences, &wall}) {
    failures += QTest::qExec(drills, static_cast<int>(arguments.size()), arguments.data());
  }
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  test_process::end(qEnvironmentVariableIsSet(PreferencesAtStart::kChildVariable)
                        ? runChild(argc, argv)
                        : runDrills(argc, argv));
}
