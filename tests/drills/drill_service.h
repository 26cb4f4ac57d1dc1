#pragma once

// A scripted service whose answers say whom they answer, so a drill can tell
// at a glance whose data the dashboard shows: each branch's goals are its code
// times 10, 20 and 30, and its points list one operator named
// "<branch>/<filter>" whose real points number the answer (1, 2, ...). On top,
// one fault can be switched on for one action, or the probe, and answers can
// be delayed per branch and per filter so that they come back out of order.

#include "models/metasModel.h"
#include "support/scripted_https_server.h"

#include "backend/service_settings.h"

#include <QMutex>
#include <QString>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>

namespace drill {

using namespace std::chrono_literals;

// Short enough that a drill sees many ticks, long enough for a TLS handshake
// under the sanitizers on a busy machine.
inline constexpr auto kRefreshPeriod = 300ms;
inline constexpr auto kProbeTimeout = 800ms;
inline constexpr auto kStallTimeout = 2000ms;
// Longer than either time-out.
inline constexpr auto kStall = 4000ms;
// Upper bound of every wait for something that must happen.
inline constexpr int kWaitMs = 30000;

}  // namespace drill

// What the service does wrong, and where.
struct ServiceFault {
  QString action;                 // empty: the probe
  std::optional<int> listener;    // none: both
  ScriptedReply reply;
};

class DrillService {
 public:
  static inline const QStringList kBranches = {QStringLiteral("7"), QStringLiteral("9"),
                                               QStringLiteral("12")};

  explicit DrillService(ServerCertificate publicCertificate = ServerCertificate::Valid,
                        ServerCertificate localCertificate = ServerCertificate::Valid);

  ScriptedHttpsServer& server() { return server_; }
  // Both addresses of this service, its CA trusted, the drills' time-outs.
  ServiceSettings settings() const;

  void setFault(const ServiceFault& fault);
  void clearFault();
  // Delays answers whose "sucursal" or "tipo" is `value`; both add up.
  void setDelay(const QString& action, const QString& value, std::chrono::milliseconds delay);

  // Points answers sent so far; the next one carries this plus one.
  qint64 pointsAnswered() const { return answers_->pointsAnswered; }
  // Actions received on a listener (probes left out).
  qsizetype actionsOn(int listener) const;

  static metas goalsOf(const QString& branch);
  static QString operatorOf(const QString& branch, const QString& filter);

 private:
  struct Answers {
    QMutex mutex;
    std::optional<ServiceFault> fault;
    std::map<QString, std::chrono::milliseconds> delays;  // key: action + "/" + value
    std::atomic<qint64> pointsAnswered = 0;

    ScriptedReply replyTo(const ScriptedRequest& request);
    std::optional<ScriptedReply> faultFor(int listener, const QString& action);
    std::chrono::milliseconds delayOf(const QString& action, const QStringList& values);
  };

  ScriptedHttpsServer server_;
  std::shared_ptr<Answers> answers_;
};
