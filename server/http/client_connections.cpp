#include "http/client_connections.h"

#include <utility>

namespace lumedra::service {

ClientConnections::Slot::Slot(Slot&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), client_(other.client_) {}

ClientConnections::Slot::~Slot() {
  if (owner_ != nullptr) owner_->release(client_);
}

std::optional<ClientConnections::Slot> ClientConnections::admit(
    const boost::asio::ip::address& client) {
  const std::lock_guard lock(mutex_);
  std::size_t& open = open_[client];
  if (open >= most_) return std::nullopt;
  ++open;
  return Slot(*this, client);
}

void ClientConnections::release(const boost::asio::ip::address& client) {
  const std::lock_guard lock(mutex_);
  const auto found = open_.find(client);
  if (--found->second == 0) open_.erase(found);
}

}  // namespace lumedra::service
