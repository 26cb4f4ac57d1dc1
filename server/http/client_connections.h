#pragma once

// Open connections counted by client address, so that one address cannot
// take every connection the service allows. Thread-safe: every I/O thread
// accepts.

#include <boost/asio/ip/address.hpp>

#include <cstddef>
#include <mutex>
#include <optional>
#include <map>

namespace lumedra::service {

class ClientConnections {
public:
  explicit ClientConnections(std::size_t mostPerClient) : most_(mostPerClient) {}

  ClientConnections(const ClientConnections&) = delete;
  ClientConnections& operator=(const ClientConnections&) = delete;

  // One connection's place in its client's count, given back when it goes.
  class Slot {
  public:
    Slot(Slot&& other) noexcept;
    Slot& operator=(Slot&&) = delete;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot();

  private:
    friend class ClientConnections;
    Slot(ClientConnections& owner, const boost::asio::ip::address& client)
        : owner_(&owner), client_(client) {}

    ClientConnections* owner_;
    boost::asio::ip::address client_;
  };

  // Nothing when the client has its most connections open already.
  std::optional<Slot> admit(const boost::asio::ip::address& client);
  std::size_t mostPerClient() const { return most_; }

private:
  void release(const boost::asio::ip::address& client);

  const std::size_t most_;
  std::mutex mutex_;
  // Only clients with a connection open: the map does not grow with every
  // address ever seen.
  std::map<boost::asio::ip::address, std::size_t> open_;
};

}  // namespace lumedra::service
