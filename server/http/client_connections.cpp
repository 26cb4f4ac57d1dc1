/*
 * Keeps a count of open connections per client behind one mutex. Admission raises the count and
 * hands out a Slot, whose destruction lowers it again, so the counter must outlive its slots.
 */
#include "http/client_connections.h"

#include "core/network.h"

#include <algorithm>
#include <utility>

namespace lumedra::service {

boost::asio::ip::address countedClient(const boost::asio::ip::address& address) {
  const boost::asio::ip::address client = unmapped(address);
  if (client.is_v4()) return client;
  auto bytes = client.to_v6().to_bytes();
  // Clears the last 8 of the 16 bytes: 2001:db8:1:2::7 and 2001:db8:1:2::9 both count as
  // 2001:db8:1:2::.
  std::fill(bytes.begin() + 8, bytes.end(), 0);
  return boost::asio::ip::address_v6(bytes);
}

std::string countedClientName(const boost::asio::ip::address& address) {
  const boost::asio::ip::address client = countedClient(address);
  return client.is_v4() ? client.to_string() : client.to_string() + "/64";
}

// The emptied source releases nothing, so a moved place is given back once.
ClientConnections::Slot::Slot(Slot&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), client_(other.client_) {}

ClientConnections::Slot::~Slot() {
  if (owner_ != nullptr) owner_->release(client_);
}

std::optional<ClientConnections::Slot> ClientConnections::admit(
    const boost::asio::ip::address& address) {
  const boost::asio::ip::address client = countedClient(address);
  const std::lock_guard lock(mutex_);
  std::size_t& open = open_[client];
  if (open >= most_) return std::nullopt;
  ++open;
  return Slot(*this, client);
}

void ClientConnections::release(const boost::asio::ip::address& client) {
  const std::lock_guard lock(mutex_);
  const auto found = open_.find(client);
  // The entry exists: each live Slot holds one of its count.
  if (--found->second == 0) open_.erase(found);
}

}  // namespace lumedra::service
