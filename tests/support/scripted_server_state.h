#pragma once

#include "scripted_reply.h"
#include "scripted_request.h"

#include <QList>
#include <QMutex>
#include <QObject>

#include <atomic>

// What the test thread and the server thread share: the script, the log of
// received requests and the connection numbering. Every member is thread-safe.
class ScriptedServerState : public QObject {
  Q_OBJECT

 public:
  ScriptedServerState();

  void setScript(Script script);
  Script script() const;

  void record(const ScriptedRequest& request);
  QList<ScriptedRequest> requests() const;
  qsizetype requestCount() const;
  void clearRequests();

  quint64 nextConnectionId();

 signals:
  // Emitted from the server thread; connect with a receiver in the waiting thread.
  void requestRecorded();

 private:
  mutable QMutex mutex_;
  Script script_;
  QList<ScriptedRequest> requests_;
  std::atomic<quint64> lastConnectionId_{0};
};
