/*
 * Keeps the list of open sessions and the state of a stop. The list owns no session, so each must
 * be removed before it is destroyed.
 */
#include "http/front.h"

#include "http/https_session.h"

#include <cassert>
#include <vector>

namespace lumedra::service {

Front::~Front() { assert(sessions_.empty()); }

void Front::stop(std::chrono::steady_clock::time_point drainEnd) {
  drainEnd_ = drainEnd;
  stopping_ = true;
}

void Front::addSession(HttpsSession& session) {
  const std::lock_guard lock(sessionsMutex_);
  sessions_.push_back(session);
}

void Front::removeSession(HttpsSession& session) {
  const std::lock_guard lock(sessionsMutex_);
  SessionLink& link = session;
  if (link.is_linked()) sessions_.erase(sessions_.iterator_to(link));
}

void Front::forEachSession(
    const std::function<void(const std::shared_ptr<HttpsSession>&)>& visit) {
  // Strong references are taken under the lock and visited after it: a visit that ends a session
  // leads to removeSession(), which would deadlock on the held mutex. Declared outside the block,
  // so the last references also go unlocked.
  std::vector<std::shared_ptr<HttpsSession>> open;
  {
    const std::lock_guard lock(sessionsMutex_);
    for (SessionLink& link : sessions_) {
      // One that is being destroyed waits for the lock to leave the list.
      if (auto session = static_cast<HttpsSession&>(link).weak_from_this().lock()) {
        open.push_back(std::move(session));
      }
    }
  }
  for (const auto& session : open) visit(session);
}

}  // namespace lumedra::service
