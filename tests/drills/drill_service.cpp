/*
 * Builds each reply from the request it answers, so that a value on screen leads back to the
 * branch and filter asked for. The constructor gives the server a script that hands requests to
 * the shared Answers, where replyTo() looks for a fault first and then works out delay and body. A
 * mutex guards the fault and the delays and the counter is atomic, so a drill can change or read
 * them while requests are being answered.
 */
#include "drill_service.h"

#include <nlohmann/json.hpp>

using json = nlohmann::json;

namespace {

QByteArray bytesOf(const json& body) { return QByteArray::fromStdString(body.dump()); }

// A missing member gives an empty text, and a value that is not a string gives its JSON form: the
// number 7 reads as "7".
QString textOf(const json& request, const char* member) {
  const auto found = request.find(member);
  if (found == request.end()) return {};
  return QString::fromStdString(found->is_string() ? found->get<std::string>() : found->dump());
}

json branchList() {
  json list = json::array();
  for (const QString& code : DrillService::kBranches) {
    list.push_back({{"sucursal", code.toStdString()}, {"nombre_sucursal", "Sucursal " + code.toStdString()}});
  }
  return {{"sucursales", list}};
}

json goalsAnswer(const QString& branch) {
  const metas goals = DrillService::goalsOf(branch);
  return {{"metas",
           {{"meta_base", goals.meta_base}, {"meta_optima", goals.meta_optima}, {"meta_ideal", goals.meta_ideal}}}};
}

json pointsAnswer(const QString& branch, const QString& filter, qint64 number) {
  const json record = {{"nombre_operador", DrillService::operatorOf(branch, filter).toStdString()},
                       {"puntos_reales", number},
                       {"puntos_faltantes", 1}};
  return {{"resultados", 1}, {"operadores", json::array({record})}};
}

}  // namespace

DrillService::DrillService(ServerCertificate publicCertificate, ServerCertificate localCertificate)
    : server_(publicCertificate, localCertificate), answers_(std::make_shared<Answers>()) {
  // The script holds its own shared pointer. answers_ is declared after server_ and so destroyed
  // before it, but a request still being answered keeps the Answers alive.
  server_.setScript([answers = answers_](const ScriptedRequest& request) { return answers->replyTo(request); });
}

ServiceSettings DrillService::settings() const {
  ServiceSettings settings;
  settings.publicUrl = server_.publicUrl();
  settings.localUrl = server_.localUrl();
  settings.dbHost = QStringLiteral("localhost,1433");
  settings.extraCaCertificates = ScriptedHttpsServer::trustedCaCertificates();
  // Both time-outs, 800 and 2000 ms, are shorter than drill::kStall, so a reply held for 4000 ms
  // outlasts either.
  settings.probeTimeout = drill::kProbeTimeout;
  settings.stallTimeout = drill::kStallTimeout;
  return settings;
}

// Replaces any earlier fault, as one is held at a time.
void DrillService::setFault(const ServiceFault& fault) {
  QMutexLocker lock(&answers_->mutex);
  answers_->fault = fault;
}

void DrillService::clearFault() {
  QMutexLocker lock(&answers_->mutex);
  answers_->fault.reset();
}

void DrillService::setDelay(const QString& action, const QString& value, std::chrono::milliseconds delay) {
  QMutexLocker lock(&answers_->mutex);
  answers_->delays[action + u'/' + value] = delay;
}

qsizetype DrillService::actionsOn(int listener) const {
  qsizetype count = 0;
  for (const auto& request : server_.requests()) {
    // With exceptions off, an empty or broken body parses to a discarded value, which is no
    // object, so probes are not counted.
    const json body = json::parse(request.body.toStdString(), nullptr, false);
    if (request.listener == listener && body.is_object() && !textOf(body, "action").isEmpty()) ++count;
  }
  return count;
}

metas DrillService::goalsOf(const QString& branch) {
  // " 7 " gives 70, 140 and 210; a code that is no number counts as 0.
  const std::int64_t code = branch.trimmed().toLongLong();
  return metas{code * 10, code * 20, code * 30};
}

QString DrillService::operatorOf(const QString& branch, const QString& filter) {
  return branch + u'/' + filter;
}

ScriptedReply DrillService::Answers::replyTo(const ScriptedRequest& request) {
  const json body = json::parse(request.body.toStdString(), nullptr, false);
  const QString action = body.is_object() ? textOf(body, "action") : QString();
  // Comes before the probe's return, since a fault with an empty action is meant for the probe.
  if (auto faulty = faultFor(request.listener, action)) return *faulty;
  if (action.isEmpty()) return {};  // the probe: 200, empty body

  const QString branch = textOf(body, "sucursal");
  const QString filter = textOf(body, "tipo");
  ScriptedReply reply;
  reply.delay = delayOf(action, {branch, filter});
  if (action == u"comboSucursales") {
    reply.body = bytesOf(branchList());
  } else if (action == u"consultaMetas") {
    reply.body = bytesOf(goalsAnswer(branch));
  } else if (action == u"consultaPuntos") {
    // Counted before use, so the first answer carries 1. A request that met a fault has already
    // returned and uses up no number.
    reply.body = bytesOf(pointsAnswer(branch, filter, ++pointsAnswered));
  } else {
    reply.status = 400;
  }
  return reply;
}

std::optional<ScriptedReply> DrillService::Answers::faultFor(int listener, const QString& action) {
  QMutexLocker lock(&mutex);
  if (!fault || fault->action != action) return std::nullopt;
  if (fault->listener && *fault->listener != listener) return std::nullopt;
  return fault->reply;
}

// With 200 ms set for branch "7" and 100 ms for "Local", a request for both waits 300 ms; values
// without an entry add nothing.
std::chrono::milliseconds DrillService::Answers::delayOf(const QString& action, const QStringList& values) {
  QMutexLocker lock(&mutex);
  std::chrono::milliseconds total{0};
  for (const QString& value : values) {
    if (const auto found = delays.find(action + u'/' + value); found != delays.end()) total += found->second;
  }
  return total;
}
