#include "actions/request_handler.h"

#include "actions/request_members.h"
#include "text.h"

#include <backend/protocol.h>

#include <nlohmann/json.hpp>
#include <soci/soci-backend.h>

#include <array>
#include <optional>

namespace lumedra::service {
namespace {

namespace member = protocol::member;
using nlohmann::json;
// Members keep the order in which they are written, as the protocol shows them.
using Reply = nlohmann::ordered_json;

// What an action answers with status 200; no value for the probe's empty body.
using ActionResult = std::optional<Reply>;
using ActionFunction = ActionResult (*)(const json& request, Store& store);

std::string dump(const Reply& reply) {
  return reply.dump(-1, ' ', false, Reply::error_handler_t::replace);
}

std::string branchOfText(const json& request) {
  return trimmed(requireString(request, member::kSucursal));
}

std::string branchOfInteger(const json& request) {
  return std::to_string(requireInteger(request, member::kSucursal));
}

BadRequest unknownBranch(const std::string& code) {
  return BadRequest("unknown branch \"" + code + "\"");
}

std::string requireTipo(const json& request) {
  std::string tipo = requireString(request, member::kTipo);
  constexpr std::array kTipos = {protocol::tipo::kTodos, protocol::tipo::kLocal,
                                 protocol::tipo::kForaneo};
  for (const std::string_view known : kTipos) {
    if (tipo == known) return tipo;
  }
  throw BadRequest("member \"tipo\" must be \"Todos\", \"Local\" or \"Foráneo\"");
}

ActionResult probe(const json&, Store&) { return std::nullopt; }

ActionResult comboSucursales(const json&, Store& store) {
  Reply list = Reply::array();
  for (const Branch& branch : store.branches()) {
    list.push_back({{member::kSucursal, branch.code}, {member::kNombreSucursal, branch.name}});
  }
  return Reply{{member::kSucursales, std::move(list)}};
}

ActionResult consultaPuntos(const json& request, Store& store) {
  const std::string branch = branchOfText(request);
  const std::string tipo = requireTipo(request);
  const std::vector<OperatorPoints> operators = store.points(branch, tipo);
  // Only an empty list can mean an unknown branch: spare the common case a query.
  if (operators.empty() && !store.hasBranch(branch)) throw unknownBranch(branch);
  Reply list = Reply::array();
  for (const OperatorPoints& op : operators) {
    list.push_back({{member::kNombreOperador, op.name},
                    {member::kPuntosReales, op.reales},
                    {member::kPuntosFaltantes, op.faltantes}});
  }
  const auto count = static_cast<std::int64_t>(list.size());
  return Reply{{member::kResultados, count}, {member::kOperadores, std::move(list)}};
}

ActionResult consultaMetas(const json& request, Store& store) {
  const std::string branch = branchOfInteger(request);
  const std::optional<Goals> goals = store.goals(branch);
  if (!goals) throw unknownBranch(branch);
  return Reply{{member::kMetas,
                {{member::kMetaBase, goals->base},
                 {member::kMetaOptima, goals->optima},
                 {member::kMetaIdeal, goals->ideal}}}};
}

ActionResult guardaMetas(const json& request, Store& store) {
  const std::string branch = branchOfInteger(request);
  const Goals goals{requireInteger(request, member::kBase),
                    requireInteger(request, member::kOptima),
                    requireInteger(request, member::kIdeal)};
  if (!store.saveGoals(branch, goals)) throw unknownBranch(branch);
  return Reply{{member::kGuardado, true}};
}

struct ActionEntry {
  std::string_view name;
  ActionFunction run;
};

constexpr std::array kActions = {
    ActionEntry{protocol::action::kProbe, probe},
    ActionEntry{protocol::action::kComboSucursales, comboSucursales},
    ActionEntry{protocol::action::kConsultaPuntos, consultaPuntos},
    ActionEntry{protocol::action::kConsultaMetas, consultaMetas},
    ActionEntry{protocol::action::kGuardaMetas, guardaMetas},
};

const ActionEntry& findAction(const std::string& name) {
  for (const ActionEntry& entry : kActions) {
    if (entry.name == name) return entry;
  }
  throw BadRequest("unknown action");
}

Answer failure(int status, std::string_view message, std::string action = "-") {
  return Answer{status, errorBody(message), std::move(action)};
}

Answer dispatch(const json& request, const Databases& databases) {
  const std::string dbHost = requireString(request, member::kDbHost);
  const ActionEntry& action = findAction(requireString(request, member::kAction));
  const std::string logName = action.name.empty() ? "(probe)" : std::string(action.name);
  Store* store = databases.find(dbHost);
  if (store == nullptr) return failure(400, "database address not served: " + dbHost, logName);
  try {
    const ActionResult result = action.run(request, *store);
    return Answer{200, result ? dump(*result) : std::string(), logName};
  } catch (const BadRequest& error) {
    return failure(400, error.what(), logName);
  } catch (const soci::soci_error&) {
    return failure(500, "database failure", logName);
  } catch (const std::exception&) {
    return failure(500, "internal failure", logName);
  }
}

}  // namespace

std::string errorBody(std::string_view message) {
  return dump(Reply{{member::kError, message}});
}

Answer handleRequest(std::string_view body, const Databases& databases) {
  if (body.size() > kMaxBodyBytes) {
    return failure(413, "request body larger than " + std::to_string(kMaxBodyBytes) + " bytes");
  }
  const json request = json::parse(body, nullptr, false);
  if (request.is_discarded()) return failure(400, "malformed JSON");
  if (!request.is_object()) return failure(400, "the request must be a JSON object");
  try {
    return dispatch(request, databases);
  } catch (const BadRequest& error) {
    return failure(400, error.what());
  }
}

}  // namespace lumedra::service
