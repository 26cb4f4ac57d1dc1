// The dashboard's own service client, DatabaseProvider, against the real
// service over HTTPS on SQLite and on PostgreSQL: first run, filters, and
// saved goals read back after a restart of the service.

#include "live_service.h"
#include "scratch_folder.h"
#include "test_databases.h"

#include "backend/database_connect.h"

#include <QObject>
#include <QSslCertificate>
#include <QTest>

#include <memory>

Q_DECLARE_METATYPE(lumedra::service::Backend)

namespace {

using lumedra::service::Backend;

template <typename T>
T resultOf(const QFuture<T>& future) {
  if (!QTest::qWaitFor([&] { return future.isFinished(); }, 30000)) {
    throw std::runtime_error("the service client never finished");
  }
  return future.result();
}

void pointClientAt(int port) {
  ServiceSettings settings;
  const QString base = QStringLiteral("https://localhost:%1").arg(port);
  settings.publicUrl = QUrl(base + "/phpapi/consultaPuntosOperadores.php");
  settings.localUrl = QUrl(base + "/consultaPuntosOperadores.php");
  settings.dbHost = QString::fromUtf8(LiveService::kDbHost);
  settings.extraCaCertificates = QSslCertificate::fromPath(LUMEDRA_TEST_CERTS_DIR "/test-ca.pem");
  DatabaseProvider::setSettings(settings);
}

QStringList namesOf(const QList<operadores>& list) {
  QStringList names;
  for (const operadores& op : list) names << op.nombre_operador.value_or(QString());
  return names;
}

}  // namespace

class DashboardClientTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<ScratchFolder> folder_;
  std::unique_ptr<LiveService> service_;

  // QSKIPs when the backend of the row is not available.
  void startService();

 private slots:
  void init() { folder_ = std::make_unique<ScratchFolder>(); }
  void cleanup() {
    service_.reset();
    folder_.reset();
  }
  void firstRunWithFilters_data();
  void firstRunWithFilters();
  void savedGoalsAreReadBackAfterARestart_data();
  void savedGoalsAreReadBackAfterARestart();
};

namespace {

void addBackendRows() {
  QTest::addColumn<Backend>("backend");
  QTest::newRow("sqlite") << Backend::Sqlite;
  QTest::newRow("postgresql") << Backend::Postgresql;
}

}  // namespace

void DashboardClientTest::startService() {
  QFETCH(Backend, backend);
  std::string whyNot;
  const auto config =
      testing_support::emptyDatabase(backend, *folder_, "dashboard_client_test", &whyNot);
  if (!config) QSKIP(whyNot.c_str());
  service_ = std::make_unique<LiveService>(*config);
  pointClientAt(service_->port());
}

void DashboardClientTest::firstRunWithFilters_data() { addBackendRows(); }

void DashboardClientTest::firstRunWithFilters() {
  startService();
  const QList<sucursales> branches = resultOf(DatabaseProvider::getSucursales());
  QCOMPARE(branches.size(), 3);
  const QString first = branches.first().sucursal.value();
  QVERIFY(!branches.first().nombre_sucursal.value().isEmpty());

  const metas goals = resultOf(DatabaseProvider::getMetas(first.toLongLong()));
  QVERIFY(goals.meta_base < goals.meta_optima && goals.meta_optima < goals.meta_ideal);

  const QStringList every = namesOf(resultOf(DatabaseProvider::getPuntosOperadores(first, "Todos")));
  const QStringList local = namesOf(resultOf(DatabaseProvider::getPuntosOperadores(first, "Local")));
  const QStringList foraneo =
      namesOf(resultOf(DatabaseProvider::getPuntosOperadores(first, QStringLiteral("Foráneo"))));
  QVERIFY(every.size() >= 12);
  QVERIFY(!local.isEmpty());
  QVERIFY(!foraneo.isEmpty());
  QCOMPARE(local.size() + foraneo.size(), every.size());
  for (const QString& name : local) QVERIFY2(!foraneo.contains(name), qPrintable(name));
}

void DashboardClientTest::savedGoalsAreReadBackAfterARestart_data() { addBackendRows(); }

void DashboardClientTest::savedGoalsAreReadBackAfterARestart() {
  startService();
  QVERIFY(resultOf(DatabaseProvider::guardaMetas(27, 175, 325, 525)));
  service_->restart();
  pointClientAt(service_->port());
  const metas goals = resultOf(DatabaseProvider::getMetas(27));
  QCOMPARE(goals.meta_base, std::int64_t{175});
  QCOMPARE(goals.meta_optima, std::int64_t{325});
  QCOMPARE(goals.meta_ideal, std::int64_t{525});
}

QTEST_GUILESS_MAIN(DashboardClientTest)
#include "dashboard_client_test.moc"
