// The dashboard's own service client, DatabaseProvider, and its state object
// against the real service over HTTPS on SQLite and on PostgreSQL: first run,
// filters, saved goals read back after a restart of the service, and the
// user's client certificate letting a save through where no network may.

#include "live_service.h"
#include "scratch_folder.h"
#include "test_databases.h"

#include "backend/database_connect.h"
#include "components/consultaOperadoresState.h"
#include "backend/app_error.h"
#include "db/store.h"
#include "support/live_service_client.h"
#include "support/test_certificates.h"
#include "theme_locale/app_theme.h"

#include <QDir>
#include <QObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Lets QTest carry a Backend in a data column and QFETCH read it back. The macro specializes a Qt
// template, so it has to stand outside every namespace and before the first use.
Q_DECLARE_METATYPE(lumedra::service::Backend)

namespace {

// The preference store goes to a folder of this test's own, set before main
// and so before any QSettings exists.
const QTemporaryDir configFolder;
// Must stay below configFolder: objects of one file are initialized in the order they are written,
// and the path has to exist when qputenv takes it. The variable only gives the call a place to
// run.
const bool configRedirected = qputenv("XDG_CONFIG_HOME", configFolder.path().toUtf8());

using lumedra::service::Backend;
// An upper bound for the waits, which end as soon as their condition holds.
constexpr int kWaitMs = 30000;

// Has to be called after each start or restart of the service, with the port the service then
// reports, and before the client's next request.
void pointClientAt(int port, const QString& clientCertificateFile = {}) {
  pointClientAtService(QStringLiteral("https://localhost:%1").arg(port),
                       QString::fromUtf8(LiveService::kDbHost), clientCertificateFile);
}

// Gives one entry for each operator, an empty one where the name is missing, so the sizes of the
// results can stand for the number of operators.
QStringList namesOf(const QList<operadores>& list) {
  QStringList names;
  for (const operadores& op : list) names << op.nombre_operador.value_or(QString());
  return names;
}

}  // namespace

// QTest runs each test slot once for every row its _data slot adds, with init() and cleanup()
// around each row, so every row has its own folder and service. The configuration folder above is
// the exception: all rows share it.
class DashboardClientTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<ScratchFolder> folder_;
  // Declared after folder_ so that it is destroyed first, the same order cleanup() keeps: the
  // service's database was set up with that folder.
  std::unique_ptr<LiveService> service_;

  // Skips the test, and says false, when the backend of the row is not
  // available: the caller returns.
  bool startService();

 private slots:
  void init() { folder_ = std::make_unique<ScratchFolder>(); }
  // Runs after a failed row too, as a failing QCOMPARE or QVERIFY only returns from the test slot.
  void cleanup() {
    service_.reset();
    folder_.reset();
  }
  void firstRunWithFilters_data();
  void firstRunWithFilters();
  void savedGoalsAreReadBackAfterARestart_data();
  void savedGoalsAreReadBackAfterARestart();
  void stateRunsTheDashboardOnTheDemoData_data();
  void stateRunsTheDashboardOnTheDemoData();
  void aClientCertificateLetsTheUserSave_data();
  void aClientCertificateLetsTheUserSave();
};

namespace {

// The column's name must match the variable that startService() fetches with QFETCH.
void addBackendRows() {
  QTest::addColumn<Backend>("backend");
  QTest::newRow("sqlite") << Backend::Sqlite;
  QTest::newRow("postgresql") << Backend::Postgresql;
}

}  // namespace

bool DashboardClientTest::startService() {
  QFETCH(Backend, backend);
  std::string whyNot;
  const auto config =
      testing_support::emptyDatabase(backend, *folder_, "dashboard_client_test", &whyNot);
  if (!config) {
    // The function is called instead of the QSKIP macro, whose plain return does not fit a
    // function that returns bool.
    QTest::qSkip(whyNot.c_str(), __FILE__, __LINE__);
    return false;
  }
  service_ = std::make_unique<LiveService>(*config);
  pointClientAt(service_->port());
  return true;
}

void DashboardClientTest::firstRunWithFilters_data() { addBackendRows(); }

void DashboardClientTest::firstRunWithFilters() {
  if (!startService()) return;
  const QList<sucursales> branches = resultOf(DatabaseProvider::getSucursales());
  QCOMPARE(branches.size(), 3);
  const QString first = branches.first().sucursal.value();
  QVERIFY(!branches.first().nombre_sucursal.value().isEmpty());

  const metas goals = resultOf(DatabaseProvider::getMetas(first.toLongLong()));
  // The goals must rise strictly, so equal neighbours fail as well.
  QVERIFY(goals.meta_base < goals.meta_optima && goals.meta_optima < goals.meta_ideal);

  const QStringList every = namesOf(resultOf(DatabaseProvider::getPuntosOperadores(first, "Todos")));
  const QStringList local = namesOf(resultOf(DatabaseProvider::getPuntosOperadores(first, "Local")));
  const QStringList foraneo =
      namesOf(resultOf(DatabaseProvider::getPuntosOperadores(first, QStringLiteral("Foráneo"))));
  QVERIFY(every.size() >= 12);
  QVERIFY(!local.isEmpty());
  QVERIFY(!foraneo.isEmpty());
  // Sizes that add up, together with no name in both lists, show that the two filters split the
  // operators without counting one twice.
  QCOMPARE(local.size() + foraneo.size(), every.size());
  for (const QString& name : local) QVERIFY2(!foraneo.contains(name), qPrintable(name));
}

void DashboardClientTest::savedGoalsAreReadBackAfterARestart_data() { addBackendRows(); }

void DashboardClientTest::savedGoalsAreReadBackAfterARestart() {
  if (!startService()) return;
  QVERIFY(resultOf(DatabaseProvider::guardaMetas(27, 175, 325, 525)));
  // Without the restart, goals held only in the service's memory would pass as well.
  service_->restart();
  pointClientAt(service_->port());
  const metas goals = resultOf(DatabaseProvider::getMetas(27));
  // QCOMPARE wants both sides of one type, hence the spelled-out std::int64_t.
  QCOMPARE(goals.meta_base, std::int64_t{175});
  QCOMPARE(goals.meta_optima, std::int64_t{325});
  QCOMPARE(goals.meta_ideal, std::int64_t{525});
}

namespace {

// A state started as the screen starts it, with no refresh during the test.
std::unique_ptr<consultaOperadoresState> startedState() {
  // With an hour between refreshes, none falls into a wait and changes the list under it.
  // initState() only sets the loading off; callers wait for the result with pointsArrive().
  auto state = std::make_unique<consultaOperadoresState>(std::chrono::hours(1));
  state->initState();
  return state;
}

// Runs the event loop until both busy flags are down and the list has the wanted size. The size
// tells a new list from the one before it, so successive waits on one state need different counts,
// as 14, 5 and 9 are.
bool pointsArrive(const consultaOperadoresState& state, qsizetype count) {
  return QTest::qWaitFor(
      [&] { return !state.cargando && !state.consultando && state.listaOperadores.size() == count; },
      kWaitMs);
}

}  // namespace

void DashboardClientTest::stateRunsTheDashboardOnTheDemoData_data() { addBackendRows(); }

// Branch 12 of the demo data: 14 operators, 5 of them "Foráneo", goals 150/300/450.
void DashboardClientTest::stateRunsTheDashboardOnTheDemoData() {
  if (!startService()) return;
  // The row before this one left its choices in the shared configuration folder, the "Local"
  // filter among them; with that filter the first wait would see 9 operators and not 14.
  AppTheme::initialize()->clear();
  auto state = startedState();
  QVERIFY(pointsArrive(*state, 14));
  QCOMPARE(state->sucursalSeleccionada, QStringLiteral("12"));
  QCOMPARE(state->metasSucursal->meta_ideal, std::int64_t{450});
  QCOMPARE(state->bandasMetas.size(), 3);
  for (const operadores& op : state->listaOperadores) QVERIFY(op.colorBarra.has_value());

  state->seleccionaFiltro(QStringLiteral("Foráneo"));
  QVERIFY(pointsArrive(*state, 5));
  state->seleccionaFiltro(QStringLiteral("Local"));
  QVERIFY(pointsArrive(*state, 9));

  // The spy counts only signals sent after it is made, so it comes before guardar().
  QSignalSpy saved(state.get(), &consultaOperadoresState::goalsSaved);
  state->controlPrimerLimite->setText(QStringLiteral("175"));
  state->controlSegundoLimite->setText(QStringLiteral("325"));
  state->controlTercerLimite->setText(QStringLiteral("525"));
  state->guardar();
  QVERIFY(QTest::qWaitFor([&] { return saved.count() == 1; }, kWaitMs));

  service_->restart();
  pointClientAt(service_->port());
  // A second state has only what was stored to start from. Its 9 operators are the 14 of the
  // branch less the 5 "Foráneo" ones, so the "Local" filter was kept.
  auto restarted = startedState();
  QVERIFY(pointsArrive(*restarted, 9));  // the stored branch and filter
  QCOMPARE(restarted->metasSucursal->meta_base, std::int64_t{175});
  QCOMPARE(restarted->metasSucursal->meta_optima, std::int64_t{325});
  QCOMPARE(restarted->metasSucursal->meta_ideal, std::int64_t{525});
}

// recordedSubject is the certificate's subject as the record of goal changes must show it, and
// stays empty in rows whose save is refused.
void DashboardClientTest::aClientCertificateLetsTheUserSave_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<bool>("saves");
  QTest::addColumn<QString>("recordedSubject");
  const QString certs = QStringLiteral(LUMEDRA_TEST_CERTS_DIR "/");
  const auto userOnly = [](const char* name) {
    return test_certificates::ownerOnlyCopy(QString::fromUtf8(name), configFolder.path());
  };
  QTest::newRow("manager") << userOnly("client-manager.p12") << true
                           << QStringLiteral("CN=Ana Núñez,O=Sucursal Centro");
  // This row copies the same client-manager.p12 as the one above; a folder of its own keeps the
  // two copies, which differ in who may read them, apart.
  QDir(configFolder.path()).mkdir("shared");
  QTest::newRow("others may read it")
      << test_certificates::sharedCopy("client-manager.p12", configFolder.path() + "/shared")
      << false << QString();
  QTest::newRow("revoked") << userOnly("client-revoked.p12") << false << QString();
  QTest::newRow("with a password") << userOnly("client-manager-with-password.p12") << false
                                   << QString();
  QTest::newRow("not a PKCS#12 file") << userOnly("client-manager.pem") << false << QString();
  QTest::newRow("none") << certs + "no-such-file.p12" << false << QString();
}

// No network may save: only a certificate of the clients' CA, not revoked,
// lets the save through. Reads stay open to every user.
void DashboardClientTest::aClientCertificateLetsTheUserSave() {
  QFETCH(QString, file);
  QFETCH(bool, saves);
  QFETCH(QString, recordedSubject);
  std::string whyNot;
  const auto database = testing_support::emptyDatabase(Backend::Sqlite, *folder_,
                                                       "dashboard_client_test", &whyNot);
  QVERIFY2(database, whyNot.c_str());
  lumedra::service::ServiceConfig settings;
  // With no network allowed, a save that succeeds can only owe it to the certificate.
  settings.savesFrom = {};
  settings.clientCertificates = {LUMEDRA_TEST_CERTS_DIR "/clients-ca.pem",
                                 LUMEDRA_TEST_CERTS_DIR "/clients.crl"};
  service_ = std::make_unique<LiveService>(*database, lumedra::service::HttpLimits{}, settings);
  pointClientAt(service_->port(), file);

  // Shows that the client reaches the service in every row, so a save that fails below is a
  // refusal and not a lost connection.
  QCOMPARE(resultOf(DatabaseProvider::getSucursales()).size(), 3);
  // The future is waited for by hand because most rows expect it to fail.
  const QFuture<bool> save = DatabaseProvider::guardaMetas(27, 175, 325, 525);
  QVERIFY(QTest::qWaitFor([&] { return save.isFinished(); }, kWaitMs));
  bool saved = false;
  try {
    // result() throws again the error the future holds. saved then stays false, and the comparison
    // after the block decides whether that was expected.
    saved = save.result();
  } catch (const AppError& error) {
    QCOMPARE(error.text(), QStringLiteral("Error de conexión"));
  }
  QCOMPARE(saved, saves);

  // The service is stopped before the test opens the same database itself.
  service_.reset();
  lumedra::service::Store store(*database);
  const auto record = store.goalChanges({});
  // A refused save must leave no entry in the record. This also guards front() on the next line: a
  // size other than the expected one has already ended the test.
  QCOMPARE(record.size(), std::size_t{saves ? 1u : 0u});
  if (saves) QCOMPARE(QString::fromStdString(record.front().origin.certificate), recordedSubject);
}

// Gives the tests a QCoreApplication, and so the event loop their waits need, without requiring a
// display.
QTEST_GUILESS_MAIN(DashboardClientTest)
#include "dashboard_client_test.moc"
