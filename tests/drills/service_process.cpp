/*
 * Launches the service executable with a configuration written once, in the constructor, and
 * learns about it from its ports and its log file. Ports, configuration, log and database belong
 * to the object and not to one run, so start() and stop() can alternate while the client's
 * addresses stay valid. start() reports success only when both ports accept connections, so a
 * caller may send requests straight away.
 */
#include "service_process.h"

#include "support/scripted_https_server.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>

#include <nlohmann/json.hpp>

namespace {

constexpr int kStartMs = 30000;

void writeConfig(const QString& path, quint16 publicPort, quint16 localPort, const QString& certificates,
                 const nlohmann::json& extra) {
  // The database path is relative and resolves against the working directory, which the
  // constructor sets to the temporary folder.
  nlohmann::json config = {
      {"listen_address", "127.0.0.1"},
      {"ports", {publicPort, localPort}},
      {"certificate", (certificates + QStringLiteral("/server-valid.pem")).toStdString()},
      {"private_key", (certificates + QStringLiteral("/server-valid.key")).toStdString()},
      {"threads", 8},
      {"databases", {{ServiceProcess::kDbHost, {{"sqlite", "drill.db"}}}}}};
  // update() replaces whole top-level members and does not merge them: an extra `databases` drops
  // the entry above, and an extra `ports` must list both ports.
  config.update(extra);
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write(QByteArray::fromStdString(config.dump(2)));
}

// Only a TCP connection is tried, with no TLS handshake, for at most 200 ms. It closes when the
// socket goes out of scope.
bool portAccepts(quint16 port) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port);
  return socket.waitForConnected(200);
}

QUrl serviceUrl(quint16 port, const QString& path) {
  QUrl url;
  url.setScheme(QStringLiteral("https"));
  url.setHost(QStringLiteral("localhost"));
  url.setPort(port);
  url.setPath(path);
  return url;
}

}  // namespace

ServiceProcess::ServiceProcess(const QString& executable, const QString& certificatesFolder,
                               const nlohmann::json& extraConfig)
    : executable_(executable) {
  publicPort_ = ScriptedHttpsServer::unusedPort();
  // Neither port is bound yet, so the second call could return the first one again.
  do {
    localPort_ = ScriptedHttpsServer::unusedPort();
  } while (localPort_ == publicPort_);
  writeConfig(folder_.filePath(QStringLiteral("service.json")), publicPort_, localPort_, certificatesFolder,
              extraConfig);
  process_.setWorkingDirectory(folder_.path());
  // Append mode keeps the log of earlier runs after a restart, and lets both streams share one
  // file without overwriting each other.
  process_.setStandardOutputFile(folder_.filePath(QStringLiteral("service.log")), QIODevice::Append);
  process_.setStandardErrorFile(folder_.filePath(QStringLiteral("service.log")), QIODevice::Append);
}

ServiceProcess::~ServiceProcess() { stop(); }

bool ServiceProcess::start() {
  process_.start(executable_, {QStringLiteral("--config"), folder_.filePath(QStringLiteral("service.json")),
                               QStringLiteral("--demo")});
  if (!process_.waitForStarted()) return false;
  const QDeadlineTimer deadline(kStartMs);
  while (!accepting()) {
    // A false result here can leave the child running; stop() or the destructor ends it.
    if (deadline.hasExpired() || process_.state() != QProcess::Running) return false;
    QThread::msleep(50);
  }
  return true;
}

bool ServiceProcess::accepting() const { return portAccepts(publicPort_) && portAccepts(localPort_); }

void ServiceProcess::stop() {
  // Makes a second stop harmless, such as the destructor's after an explicit one.
  if (process_.state() == QProcess::NotRunning) return;
  process_.terminate();  // SIGTERM: the service stops cleanly
  if (!process_.waitForFinished(kStartMs)) {
    process_.kill();
    // Waits until the killed process is really gone, so that its ports are free for the next
    // start().
    process_.waitForFinished();
  }
}

QString ServiceProcess::log() const {
  QFile file(folder_.filePath(QStringLiteral("service.log")));
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QStringList ServiceProcess::actionsLogged() const {
  // The word boundaries keep script paths out: in "consultaPuntosOperadores.php" a letter follows
  // "consultaPuntos", so a line with only that path is no action. Each line adds one action at
  // most.
  static const QRegularExpression action(
      QStringLiteral("\\b(comboSucursales|consultaMetas|consultaPuntos|consultaHistorial|guardaMetas)\\b"));
  QStringList actions;
  for (const QString& line : log().split(u'\n')) {
    if (const auto match = action.match(line); match.hasMatch()) actions.append(match.captured(1));
  }
  return actions;
}

QUrl ServiceProcess::publicUrl() const {
  return serviceUrl(publicPort_, QStringLiteral("/phpapi/consultaPuntosOperadores.php"));
}

QUrl ServiceProcess::localUrl() const { return serviceUrl(localPort_, QStringLiteral("/consultaPuntosOperadores.php")); }

ServiceSettings ServiceProcess::clientSettings() const {
  ServiceSettings settings;
  settings.publicUrl = publicUrl();
  settings.localUrl = localUrl();
  settings.dbHost = QString::fromLatin1(kDbHost);
  settings.extraCaCertificates = ScriptedHttpsServer::trustedCaCertificates();
  return settings;
}
