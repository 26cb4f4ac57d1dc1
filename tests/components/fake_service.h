#pragma once

// A scripted service that answers each action from a table the test fills,
// with an optional delay per answer, over the scripted HTTPS server.

#include "support/scripted_https_server.h"

#include <QMutex>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>

class FakeService {
 public:
  using json = nlohmann::json;

  FakeService() : answers_(std::make_shared<Answers>()) {
    auto answers = answers_;
    server_.setScript([answers](const ScriptedRequest& request) { return answers->replyTo(request); });
  }

  ScriptedHttpsServer& server() { return server_; }

  // The answer to an action, optionally only for one value of "sucursal" or
  // "tipo" (key: action, or action + "/" + that value).
  void answer(const std::string& key, json body, std::chrono::milliseconds delay = {}) {
    ScriptedReply reply;
    reply.body = QByteArray::fromStdString(body.dump());
    reply.delay = delay;
    set(key, reply);
  }
  void fail(const std::string& key, int status = 500) {
    ScriptedReply reply;
    reply.status = status;
    set(key, reply);
  }
  void set(const std::string& key, const ScriptedReply& reply) {
    QMutexLocker lock(&answers_->mutex);
    answers_->replies[key] = reply;
  }

  // Every answer, the probe's too, names the actions offered beyond the
  // original ones (empty: no such header, as a service before them).
  void offerExtensions(QByteArray list) {
    QMutexLocker lock(&answers_->mutex);
    answers_->extensions = std::move(list);
  }

  // The actions received (probes left out), as parsed JSON, in arrival order.
  std::vector<json> actions() const {
    std::vector<json> result;
    for (const auto& request : server_.requests()) {
      auto body = json::parse(request.body.toStdString(), nullptr, false);
      if (body.is_object() && body.value("action", "") != "") result.push_back(body);
    }
    return result;
  }
  // The bodies of the actions as they went out, byte for byte, optionally
  // only those naming `action`.
  QStringList actionBodies(const std::string& action = {}) const {
    QStringList bodies;
    for (const auto& request : server_.requests()) {
      const auto body = json::parse(request.body.toStdString(), nullptr, false);
      const std::string named = body.is_object() ? body.value("action", "") : "";
      if (named.empty() || (!action.empty() && named != action)) continue;
      bodies.append(QString::fromUtf8(request.body));
    }
    return bodies;
  }
  std::vector<json> actions(const std::string& action) const {
    std::vector<json> result;
    for (auto& body : actions()) {
      if (body["action"] == action) result.push_back(body);
    }
    return result;
  }

  static json branches(std::initializer_list<std::pair<const char*, const char*>> list) {
    json array = json::array();
    for (const auto& [code, name] : list) array.push_back({{"sucursal", code}, {"nombre_sucursal", name}});
    return {{"sucursales", array}};
  }
  // A consultaHistorial answer: per operator its name, now, the same moment
  // of the previous period (null: none) and one close.
  static json history(const char* branch, const char* filter,
                      std::initializer_list<std::tuple<const char*, double, json>> list) {
    json array = json::array();
    for (const auto& [name, now, before] : list) {
      array.push_back({{"nombre_operador", name},
                       {"puntos_reales", now},
                       {"mismo_momento_anterior", before},
                       {"cierres", json::array({before})}});
    }
    return {{"sucursal", branch},
            {"tipo", filter},
            {"periodo", "month"},
            {"inicio", "2026-12-01T00:00:00-06:00"},
            {"ahora", "2026-12-18T09:30:00-06:00"},
            {"anteriores", json::array({"2026-11-01T00:00:00-06:00"})},
            {"operadores", array}};
  }
  static json goals(std::int64_t base, std::int64_t optima, std::int64_t ideal) {
    return {{"metas", {{"meta_base", base}, {"meta_optima", optima}, {"meta_ideal", ideal}}}};
  }
  static json points(std::initializer_list<std::tuple<const char*, double, double>> list) {
    json array = json::array();
    for (const auto& [name, real, missing] : list) {
      array.push_back({{"nombre_operador", name}, {"puntos_reales", real}, {"puntos_faltantes", missing}});
    }
    return {{"resultados", array.size()}, {"operadores", array}};
  }

 private:
  struct Answers {
    QMutex mutex;
    std::map<std::string, ScriptedReply> replies;
    QByteArray extensions;

    ScriptedReply replyTo(const ScriptedRequest& request) {
      ScriptedReply reply = chosenReply(request);
      QMutexLocker lock(&mutex);
      if (!extensions.isEmpty()) reply.extraHeaders.append("Lumedra-Extensions: " + extensions);
      return reply;
    }

    ScriptedReply chosenReply(const ScriptedRequest& request) {
      const auto body = json::parse(request.body.toStdString(), nullptr, false);
      if (!body.is_object()) return {};
      const std::string action = body.value("action", "");
      if (action.empty()) return {};  // the probe: public route
      QMutexLocker lock(&mutex);
      for (const char* member : {"sucursal", "tipo"}) {
        if (!body.contains(member)) continue;
        const auto& value = body[member];
        const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
        if (auto found = replies.find(action + "/" + text); found != replies.end()) return found->second;
      }
      if (auto found = replies.find(action); found != replies.end()) return found->second;
      ScriptedReply missing;
      missing.status = 404;
      return missing;
    }
  };

  ScriptedHttpsServer server_;
  std::shared_ptr<Answers> answers_;
};
