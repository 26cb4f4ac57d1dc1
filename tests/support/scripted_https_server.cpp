/*
 * Runs two listeners on a thread of their own and lets the test's thread control them. Work that
 * touches the listeners goes through runOnServerThread(), which waits until it is done; the script
 * and the recorded requests are reached through state_ directly. The thread has to run before the
 * first such call and until the last one, which deletes the listeners.
 */
#include "scripted_https_server.h"

#include "scripted_listener.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTimer>

#include <stdexcept>
#include <string>

namespace {

// Indexed by listener number, so the public path comes first.
const char* const kListenerPaths[] = {"/phpapi/consultaPuntosOperadores.php",
                                      "/consultaPuntosOperadores.php"};

}  // namespace

ScriptedHttpsServer::ScriptedHttpsServer(ServerCertificate publicCertificate,
                                         ServerCertificate localCertificate) {
  const std::array<ServerCertificate, 2> certificates = {publicCertificate, localCertificate};
  // Created without a parent, since moveToThread() refuses an object that has one.
  threadContext_ = new QObject;
  thread_.setObjectName(QStringLiteral("ScriptedHttpsServer"));
  threadContext_->moveToThread(&thread_);
  // Started first: the blocking call below would wait forever without an event loop to serve it.
  thread_.start();
  std::string failure;
  runOnServerThread([&] {
    // Caught here and carried over as text, because an exception must not leave through the server
    // thread's event loop.
    try {
      for (int index = 0; index < 2; ++index) {
        listeners_[index] = new ScriptedListener(index, certificates[index], state_, threadContext_);
        if (!listeners_[index]->open(0)) {
          failure = "the scripted HTTPS server cannot listen on the loopback addresses";
        }
        // Kept here so that url() and reopenListener() know the port while the listener is closed.
        ports_[index] = listeners_[index]->serverPort();
      }
    } catch (const std::runtime_error& error) {
      failure = error.what();
    }
  });
  if (!failure.empty()) {
    // The destructor does not run for a constructor that throws, so the thread is ended here.
    stopThread();
    throw std::runtime_error(failure);
  }
}

ScriptedHttpsServer::~ScriptedHttpsServer() { stopThread(); }

void ScriptedHttpsServer::stopThread() {
  // Sockets must be destroyed on the thread they live on.
  runOnServerThread([this] { delete threadContext_; });
  thread_.quit();
  thread_.wait();
}

void ScriptedHttpsServer::runOnServerThread(const std::function<void()>& work) const {
  // A blocking call from the server thread to itself would deadlock, as when a script calls back
  // into the server.
  if (QThread::currentThread() == &thread_) {
    work();
    return;
  }
  QMetaObject::invokeMethod(threadContext_, work, Qt::BlockingQueuedConnection);
}

QUrl ScriptedHttpsServer::url(int listener) const {
  QUrl url;
  url.setScheme(QStringLiteral("https"));
  url.setHost(QStringLiteral("localhost"));
  url.setPort(port(listener));
  url.setPath(QString::fromLatin1(kListenerPaths[listener]));
  return url;
}

QUrl ScriptedHttpsServer::publicUrl() const { return url(kPublicListener); }
QUrl ScriptedHttpsServer::localUrl() const { return url(kLocalListener); }
quint16 ScriptedHttpsServer::port(int listener) const { return ports_.at(listener); }
quint16 ScriptedHttpsServer::publicPort() const { return port(kPublicListener); }
quint16 ScriptedHttpsServer::localPort() const { return port(kLocalListener); }

void ScriptedHttpsServer::setScript(Script script) { state_.setScript(std::move(script)); }

void ScriptedHttpsServer::setReply(const ScriptedReply& reply) {
  setScript([reply](const ScriptedRequest&) { return reply; });
}

QList<ScriptedRequest> ScriptedHttpsServer::requests() const { return state_.requests(); }

void ScriptedHttpsServer::clearRequests() { state_.clearRequests(); }

bool ScriptedHttpsServer::waitForRequests(qsizetype count, int timeoutMs) const {
  QEventLoop loop;
  const auto quitWhenEnough = [&] {
    if (state_.requestCount() >= count) {
      loop.quit();
    }
  };
  // The loop is the receiver, so a signal emitted on the server thread is queued to the waiting
  // thread and the lambda runs there.
  QObject::connect(&state_, &ScriptedServerState::requestRecorded, &loop, quitWhenEnough);
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  // Checked after connecting, so a request recorded in between is not missed.
  if (state_.requestCount() < count) {
    loop.exec();
  }
  return state_.requestCount() >= count;
}

void ScriptedHttpsServer::closeListener(int listener) {
  // The object outlives the closing, so the same one can listen again; at() throws for a number
  // other than 0 or 1.
  ScriptedListener* const target = listeners_.at(listener);
  runOnServerThread([target] { target->shut(); });
}

void ScriptedHttpsServer::reopenListener(int listener) {
  ScriptedListener* const target = listeners_.at(listener);
  const quint16 samePort = port(listener);
  bool listening = false;
  // A listener that is still open is left as it is, which makes a needless reopening harmless.
  runOnServerThread([&] { listening = target->isListening() || target->open(samePort); });
  if (!listening) {
    throw std::runtime_error("cannot listen again on port " + std::to_string(samePort));
  }
}

QList<QSslCertificate> ScriptedHttpsServer::trustedCaCertificates() {
  return test_certificates::caCertificates();
}

QString ScriptedHttpsServer::trustedCaPemPath() { return test_certificates::caPemPath(); }

quint16 ScriptedHttpsServer::unusedPort() {
  QTcpServer probe;
  if (!probe.listen(QHostAddress::LocalHost, 0)) {
    throw std::runtime_error("no free port on 127.0.0.1");
  }
  return probe.serverPort();  // free again once the probe closes
}
