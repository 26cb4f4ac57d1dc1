#pragma once

// Open connections counted by client, so that one client cannot take every
// connection the service allows. Thread-safe: every I/O thread accepts.

#include <boost/asio/ip/address.hpp>

#include <cstddef>
#include <mutex>
#include <optional>
#include <map>
#include <string>

namespace lumedra::service {

// What a client's connections are counted by: an IPv4 address (an
// IPv4-mapped one too) alone; an IPv6 address by its /64, the least a site
// is given, which one host may hold whole and take addresses from at will.
boost::asio::ip::address countedClient(const boost::asio::ip::address& address);
// The counted client for the log: "192.0.2.7", "2001:db8:1:2::/64".
std::string countedClientName(const boost::asio::ip::address& address);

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

  // Nothing when the client (countedClient) has its most connections open
  // already.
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
