/*
 * Takes a request body through two stages to an Answer. prepareRequest limits the size, reads the
 * members, looks up the action and the database and judges saves; whatever ends there comes back
 * with `answer` set. Otherwise runOnDatabase calls the action's function from the kActions table,
 * which reads its own members, queries the store and returns the body text. Both stages turn a
 * BadRequest into a 400, so helpers can throw from any depth, and database failures become 503 or
 * 500 with the detail kept in `cause` rather than in the body.
 */
#include "actions/request_handler.h"

#include "actions/history_answer.h"
#include "actions/json_text.h"
#include "actions/request_members.h"
#include "core/text.h"
#include "db/database_errors.h"

#include "protocol/protocol.h"

#include <nlohmann/json.hpp>

#include <array>
#include <optional>

namespace lumedra::service {
namespace {

namespace member = protocol::member;
using nlohmann::json;
// Members keep the order in which they are written, as the protocol shows them.
using Reply = nlohmann::ordered_json;

// The body an action answers with status 200; no value for the probe's
// empty body.
using ActionResult = std::optional<std::string>;
using ActionFunction = ActionResult (*)(const json& request, Store& store,
                                        const ChangeOrigin& origin);

// The replace handler puts U+FFFD where a string holds invalid UTF-8; the default handler would
// throw and lose the whole answer.
std::string dump(const Reply& reply) {
  return reply.dump(-1, ' ', false, Reply::error_handler_t::replace);
}

std::string branchOfText(const json& request) {
  return trimmed(requireString(request, member::kSucursal));
}

// The goals actions take the branch as a JSON number, while the store is asked for it as text: 12
// becomes "12".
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

ActionResult probe(const json&, Store&, const ChangeOrigin&) { return std::nullopt; }

ActionResult comboSucursales(const json&, Store& store, const ChangeOrigin&) {
  Reply list = Reply::array();
  for (const Branch& branch : store.branches()) {
    // `list` is an array, so the two pairs are added as one object; with no branches it stays []
    // rather than null.
    list.push_back({{member::kSucursal, branch.code}, {member::kNombreSucursal, branch.name}});
  }
  return dump(Reply{{member::kSucursales, std::move(list)}});
}

// The busiest answer: written straight as text, without a document.
std::string pointsAnswer(const std::vector<OperatorPoints>& operators) {
  std::string body;
  body.reserve(48 + operators.size() * 96);
  body += '{';
  json_text::appendKey(body, member::kResultados);
  body += std::to_string(operators.size());
  body += ',';
  json_text::appendKey(body, member::kOperadores);
  body += '[';
  for (const OperatorPoints& op : operators) {
    // Compares addresses, so two operators with equal names and points still get their comma.
    if (&op != &operators.front()) body += ',';
    body += '{';
    json_text::appendKey(body, member::kNombreOperador);
    json_text::appendString(body, op.name);
    body += ',';
    json_text::appendKey(body, member::kPuntosReales);
    json_text::appendNumber(body, op.reales);
    body += ',';
    json_text::appendKey(body, member::kPuntosFaltantes);
    json_text::appendNumber(body, op.faltantes);
    body += '}';
  }
  body += "]}";
  return body;
}

ActionResult consultaPuntos(const json& request, Store& store, const ChangeOrigin&) {
  const std::string branch = branchOfText(request);
  const std::string tipo = requireTipo(request);
  const std::vector<OperatorPoints> operators = store.points(branch, tipo);
  // Only an empty list can mean an unknown branch: spare the common case a query.
  if (operators.empty() && !store.hasBranch(branch)) throw unknownBranch(branch);
  return pointsAnswer(operators);
}

// Two years of months.
constexpr std::int64_t kMostPeriods = 24;

// The lower bound matters beyond the protocol: historyWindows takes the first earlier period, so
// one must exist. The range is checked before the cast, which therefore cannot truncate.
int requirePeriodCount(const json& request) {
  const std::int64_t count = requireInteger(request, member::kPeriodos);
  if (count < 1 || count > kMostPeriods) {
    throw BadRequest("member \"periodos\" must be from 1 to " + std::to_string(kMostPeriods));
  }
  return static_cast<int>(count);
}

ActionResult consultaHistorial(const json& request, Store& store, const ChangeOrigin&) {
  const std::string branch = branchOfText(request);
  const std::string tipo = requireTipo(request);
  // The clock is read once and the same periods serve the query and the answer, so the dates
  // printed match the windows read.
  const HistoryPeriods periods =
      historyPeriods(store.calendar(), store.historyConfig().now(), requirePeriodCount(request));
  const std::vector<OperatorHistory> operators =
      store.history(branch, tipo, historyWindows(periods));
  if (operators.empty() && !store.hasBranch(branch)) throw unknownBranch(branch);
  return historyAnswer(branch, tipo, store.calendar(), periods, operators);
}

ActionResult consultaMetas(const json& request, Store& store, const ChangeOrigin&) {
  const std::string branch = branchOfInteger(request);
  const std::optional<Goals> goals = store.goals(branch);
  // Missing goals are reported as an unknown branch, without a separate hasBranch query.
  if (!goals) throw unknownBranch(branch);
  return dump(Reply{{member::kMetas,
                     {{member::kMetaBase, goals->base},
                      {member::kMetaOptima, goals->optima},
                      {member::kMetaIdeal, goals->ideal}}}});
}

std::int64_t requireGoalLevel(const json& request, std::string_view name) {
  const std::int64_t level = requireInteger(request, name);
  if (level < 0) throw BadRequest("member \"" + std::string(name) + "\" must not be negative");
  return level;
}

ActionResult guardaMetas(const json& request, Store& store, const ChangeOrigin& origin) {
  const std::string branch = branchOfInteger(request);
  // Braced initializers run left to right, so the first bad level in this order is the one
  // reported, and nothing is saved unless the three pass.
  const Goals goals{requireGoalLevel(request, member::kBase),
                    requireGoalLevel(request, member::kOptima),
                    requireGoalLevel(request, member::kIdeal)};
  if (!store.saveGoals(branch, goals, origin)) throw unknownBranch(branch);
  return dump(Reply{{member::kGuardado, true}});
}

}  // namespace

// Defined outside the unnamed namespace because the header declares it, so that PreparedRequest
// can hold a pointer to one.
struct ActionEntry {
  std::string_view name;
  ActionFunction run;
  // Sends the action through the save permission and leaves its readKey empty; a new action that
  // changes data must set it.
  bool writes = false;
};

namespace {

constexpr std::array kActions = {
    ActionEntry{protocol::action::kProbe, probe},
    ActionEntry{protocol::action::kComboSucursales, comboSucursales},
    ActionEntry{protocol::action::kConsultaPuntos, consultaPuntos},
    ActionEntry{protocol::action::kConsultaMetas, consultaMetas},
    ActionEntry{protocol::action::kGuardaMetas, guardaMetas, true},
    ActionEntry{protocol::action::kConsultaHistorial, consultaHistorial},
};

// The reference is to the static table, so a PreparedRequest may keep its address for as long as
// it waits.
const ActionEntry& findAction(const std::string& name) {
  for (const ActionEntry& entry : kActions) {
    if (entry.name == name) return entry;
  }
  throw BadRequest("unknown action");
}

// The "-" is the action of requests that fail before theirs is known, such as malformed JSON.
Answer failure(int status, std::string_view message, std::string action = "-") {
  return Answer{status, errorBody(message), std::move(action), {}, {}};
}

std::string logNameOf(const ActionEntry& action) {
  return action.name.empty() ? "(probe)" : std::string(action.name);
}

PreparedRequest answered(Answer answer) {
  PreparedRequest prepared;
  prepared.answer = std::move(answer);
  return prepared;
}

Answer refusedSave(SavePermission::Refusal refusal, std::string action) {
  const bool network = refusal == SavePermission::Refusal::Network;
  Answer answer = failure(403,
                          network ? "goals may not be saved from this address"
                                  : "the client certificate is not trusted",
                          std::move(action));
  answer.refusal = refusalName(refusal);
  return answer;
}

// The log name is settled before the database lookup, so refusals from there on carry it; a
// BadRequest thrown while reading the address or the action leaves "-" in its place.
PreparedRequest prepareAction(json request, const Databases& databases,
                              const Requester& requester, const SavePermission* permission) {
  PreparedRequest prepared;
  const std::string dbHost = requireString(request, member::kDbHost);
  prepared.action = &findAction(requireString(request, member::kAction));
  prepared.logName = logNameOf(*prepared.action);
  prepared.database = databases.find(dbHost);
  if (prepared.database == nullptr) {
    return answered(failure(400, "database address not served: " + dbHost, prepared.logName));
  }
  // The probe only asks whether the service and the name are there.
  if (prepared.action->name.empty()) return answered(Answer{200, {}, prepared.logName, {}, {}});
  if (prepared.action->writes) {
    // Judged once per save: the permission and the record name the same verdict.
    const PeerCertificate shown =
        requester.certificate ? requester.certificate() : PeerCertificate{};
    // Without a permission the save goes ahead, but its origin is still filled in.
    if (permission != nullptr) {
      if (const auto refusal = permission->refusal(requester, shown)) {
        return answered(refusedSave(*refusal, prepared.logName));
      }
    }
    prepared.origin = originOf(requester, shown);
  } else {
    // Parsed members sorted by name: equal requests dump the same.
    prepared.readKey = request.dump();
  }
  // Moved last, because the steps above still read from it.
  prepared.request = std::move(request);
  return prepared;
}

}  // namespace

std::string errorBody(std::string_view message) {
  return dump(Reply{{member::kError, message}});
}

// A body of exactly kMaxBodyBytes passes; a larger one is answered 413 before any parsing.
PreparedRequest prepareRequest(std::string_view body, const Databases& databases,
                               const Requester& requester, const SavePermission* permission) {
  if (body.size() > kMaxBodyBytes) {
    return answered(
        failure(413, "request body larger than " + std::to_string(kMaxBodyBytes) + " bytes"));
  }
  try {
    return prepareAction(readRequestMembers(body), databases, requester, permission);
  } catch (const BadRequest& error) {
    return answered(failure(400, error.what()));
  }
}

// Needs a request whose `answer` is empty: `action` and `database` are dereferenced here and may
// be null in an answered one.
Answer runOnDatabase(const PreparedRequest& prepared) {
  const std::string& logName = prepared.logName;
  // BadRequest is itself a std::exception, so its handler must come before the general one, or a
  // client's mistake would be reported as a 500.
  try {
    ActionResult result =
        prepared.action->run(prepared.request, *prepared.database->store, prepared.origin);
    return Answer{200, result ? std::move(*result) : std::string(), logName, {}, {}};
  } catch (const BadRequest& error) {
    return failure(400, error.what(), logName);
  } catch (const DatabaseUnavailable& error) {
    Answer answer = failure(503, "database unavailable", logName);
    answer.cause = error.what();
    return answer;
  } catch (const std::exception& error) {
    // SQL errors, and a database file replaced under the service.
    Answer answer = failure(500, "database failure", logName);
    answer.cause = failureText(error);
    return answer;
  } catch (...) {
    return Answer{500, errorBody("database failure"), logName, "unknown exception", {}};
  }
}

// Passes no requester or permission, so saves through here are not judged.
Answer handleRequest(std::string_view body, const Databases& databases) {
  PreparedRequest prepared = prepareRequest(body, databases);
  if (prepared.answer) return std::move(*prepared.answer);
  return runOnDatabase(prepared);
}

}  // namespace lumedra::service
