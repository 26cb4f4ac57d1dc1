/*
 * Guards the script and request log with one mutex and hands out copies, so callers run scripts
 * and read the log without holding the lock.
 */
#include "scripted_server_state.h"

#include <QMutexLocker>

namespace {

ScriptedReply emptyOk(const ScriptedRequest&) { return {}; }

}  // namespace

ScriptedServerState::ScriptedServerState() : script_(emptyOk) {}

void ScriptedServerState::setScript(Script script) {
  const QMutexLocker lock(&mutex_);
  script_ = script ? std::move(script) : Script(emptyOk);
}

Script ScriptedServerState::script() const {
  const QMutexLocker lock(&mutex_);
  return script_;
}

void ScriptedServerState::record(const ScriptedRequest& request) {
  {
    const QMutexLocker lock(&mutex_);
    requests_.append(request);
  }
  // Emitted after unlocking: a directly connected slot calling requests() would otherwise deadlock
  // on the non-recursive mutex.
  emit requestRecorded();
}

QList<ScriptedRequest> ScriptedServerState::requests() const {
  const QMutexLocker lock(&mutex_);
  return requests_;
}

qsizetype ScriptedServerState::requestCount() const {
  const QMutexLocker lock(&mutex_);
  return requests_.size();
}

void ScriptedServerState::clearRequests() {
  const QMutexLocker lock(&mutex_);
  requests_.clear();
}

// The first id is 1.
quint64 ScriptedServerState::nextConnectionId() { return ++lastConnectionId_; }
