#pragma once

#include "scripted_reply.h"
#include "scripted_request.h"
#include "scripted_server_state.h"
#include "test_certificates.h"

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QThread>
#include <QUrl>

#include <array>
#include <functional>

class ScriptedListener;

// A real HTTPS/1.1 server for client tests, with two listeners: kPublicListener
// (path /phpapi/consultaPuntosOperadores.php) and kLocalListener (path
// /consultaPuntosOperadores.php). Each listens on one port of 127.0.0.1 and, when
// the machine has it, the same port of ::1, and runs on a thread of its own, so
// they keep answering while the test's thread waits in an event loop, and a
// silent or stalled reply never blocks the client.
//
// URLs name the host "localhost", as the certificates do (which also name
// 127.0.0.1); clients reach the server whichever of the two addresses their
// resolver gives first.
//
// Clients accept the listeners once they trust trustedCaCertificates() (or the
// file trustedCaPemPath()) besides the system store.
//
// Needs the test's QCoreApplication. Note that Qt's HTTP client resends a request
// whose connection closed before a complete response (rawResponse, closeListener),
// so such requests may be recorded more than once.
class ScriptedHttpsServer {
 public:
  // Throws std::runtime_error when a listener cannot start.
  explicit ScriptedHttpsServer(ServerCertificate publicCertificate = ServerCertificate::Valid,
                               ServerCertificate localCertificate = ServerCertificate::Valid);
  ~ScriptedHttpsServer();
  ScriptedHttpsServer(const ScriptedHttpsServer&) = delete;
  ScriptedHttpsServer& operator=(const ScriptedHttpsServer&) = delete;

  QUrl publicUrl() const;
  QUrl localUrl() const;
  QUrl url(int listener) const;
  quint16 publicPort() const;
  quint16 localPort() const;
  quint16 port(int listener) const;

  // Decides every following reply; called on the server thread. An empty script
  // restores the default: 200 with an empty body.
  void setScript(Script script);
  // The same reply to every request.
  void setReply(const ScriptedReply& reply);

  QList<ScriptedRequest> requests() const;  // in arrival order
  void clearRequests();
  // Runs the calling thread's event loop until `count` requests were recorded in
  // total; false on timeout.
  bool waitForRequests(qsizetype count, int timeoutMs = 10000) const;

  // Stops a listener and cuts its connections, as a stopped service would; clients
  // are refused until reopenListener() listens again on the same port.
  void closeListener(int listener);
  // Throws std::runtime_error when the port was taken meanwhile.
  void reopenListener(int listener);

  static QList<QSslCertificate> trustedCaCertificates();
  static QString trustedCaPemPath();
  // A loopback port with nothing listening, for connection-refused cases.
  static quint16 unusedPort();

 private:
  void runOnServerThread(const std::function<void()>& work) const;
  void stopThread();

  ScriptedServerState state_;
  QThread thread_;
  QObject* threadContext_ = nullptr;  // lives on thread_; owns the listeners
  std::array<ScriptedListener*, 2> listeners_{};
  std::array<quint16, 2> ports_{};
};
