#include "http/front.h"

#include <vector>

namespace lumedra::service {

void Front::stop(std::chrono::steady_clock::time_point drainEnd) {
  drainEnd_ = drainEnd;
  stopping_ = true;
}

void Front::addSession(HttpsSession* session, std::weak_ptr<HttpsSession> handle) {
  const std::lock_guard lock(sessionsMutex_);
  sessions_.emplace(session, std::move(handle));
}

void Front::removeSession(HttpsSession* session) {
  const std::lock_guard lock(sessionsMutex_);
  sessions_.erase(session);
}

void Front::forEachSession(
    const std::function<void(const std::shared_ptr<HttpsSession>&)>& visit) {
  std::vector<std::shared_ptr<HttpsSession>> open;
  {
    const std::lock_guard lock(sessionsMutex_);
    for (const auto& entry : sessions_) {
      if (auto session = entry.second.lock()) open.push_back(std::move(session));
    }
  }
  for (const auto& session : open) visit(session);
}

}  // namespace lumedra::service
