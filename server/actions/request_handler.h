#pragma once

// The service's whole request handling: a request body in, a status and an
// answer body out. It knows nothing of HTTP, so tests and fuzzers call it
// directly. It runs in two steps so that the front can keep the cheap part
// on its own threads: prepareRequest reads and checks the body and answers
// whatever needs no database; runOnDatabase does the rest on a thread that
// may wait for the database.

#include "actions/answer.h"
#include "actions/databases.h"
#include "actions/save_permission.h"
#include "db/goal_changes.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lumedra::service {

inline constexpr std::size_t kMaxBodyBytes = 64 * 1024;

struct ActionEntry;

// A request read and checked, waiting for its database; or already answered.
struct PreparedRequest {
  std::optional<Answer> answer;  // set when nothing is left to do
  // Only the members the actions read (readRequestMembers): it may wait
  // seconds for a worker, and thousands may wait at once.
  nlohmann::json request;
  const ActionEntry* action = nullptr;
  Database* database = nullptr;  // its workers run the rest
  std::string logName;  // the action, for the log and the figures
  // The same for requests that read the same thing, so that they can share
  // one answer; empty for a request that writes.
  std::string readKey;
  // Who asked, for the record of a change.
  ChangeOrigin origin;
};

// `permission` decides whether the requester may save: a save it refuses is
// answered 403 here, at no cost to the database. Without one (the handler
// alone, in tests and benchmarks) anyone may.
PreparedRequest prepareRequest(std::string_view body, const Databases& databases,
                               const Requester& requester = {},
                               const SavePermission* permission = nullptr);
// The database step of a request that prepareRequest left unanswered.
Answer runOnDatabase(const PreparedRequest& prepared);
// Both steps at once.
Answer handleRequest(std::string_view body, const Databases& databases);

// The body of every error answer: {"error":"<message>"}.
std::string errorBody(std::string_view message);

}  // namespace lumedra::service
