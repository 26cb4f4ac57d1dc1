#pragma once

// The PROXY protocol's header, version 2 (HAProxy's send-proxy-v2). A
// balancer that passes TLS through sends it first on each connection to name
// the client it relays, since the connection itself comes from the balancer.
// It is read off the socket byte-exact, before the TLS handshake: the
// handshake's bytes after it stay unread.

#include "http/client_connections.h"
#include "http/io_types.h"

#include <boost/asio/compose.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace lumedra::service {

struct ProxyHeader {
  // Why the bytes are no valid header; empty when they are one.
  std::string invalid;
  // The relayed client's address and port. None for LOCAL, the balancer's
  // own connection (its health checks): the connection's own address stands.
  std::optional<boost::asio::ip::tcp::endpoint> source;
};

// A port behind a balancer that sends the PROXY protocol's header first. The
// header names the client, so the connection takes its place in that
// client's count only once the header is read; the service counts and logs
// each refusal.
struct ProxiedPort {
  // The client's place; nothing when it has its most connections open.
  std::function<std::optional<ClientConnections::Slot>(const boost::asio::ip::address& client)>
      admit;
  // The connection from `peer` brought no valid header in time.
  std::function<void(const std::string& peer, const std::string& why)> refused;
};

// The signature, version and command, family and transport, and the length
// of the rest.
inline constexpr std::size_t kProxyHeaderStart = 16;
// The addresses and a few TLVs (a unique id, the name the client asked
// for) fit easily; a balancer sends the header in one segment.
inline constexpr std::size_t kProxyHeaderMostBytes = 2048;

// From a header's first 16 bytes: how many bytes follow, or why these do not
// start a valid header.
std::variant<std::size_t, std::string> proxyHeaderRest(
    std::span<const std::uint8_t, kProxyHeaderStart> start);

// The whole header, whose start proxyHeaderRest took. TLVs are skipped.
ProxyHeader readProxyHeader(std::span<const std::uint8_t> header);

namespace detail {

class ReadProxyHeader {
public:
  explicit ReadProxyHeader(Socket& socket) : socket_(socket), bytes_(kProxyHeaderStart) {}

  template <class Self>
  void operator()(Self& self, boost::system::error_code error = {}, std::size_t = 0) {
    if (error) return self.complete(error, ProxyHeader{});
    if (!startRead_) {
      startRead_ = true;
      return boost::asio::async_read(socket_, boost::asio::buffer(bytes_), std::move(self));
    }
    if (bytes_.size() == kProxyHeaderStart) {
      auto rest = proxyHeaderRest(
          std::span<const std::uint8_t, kProxyHeaderStart>(bytes_.data(), kProxyHeaderStart));
      if (const auto* why = std::get_if<std::string>(&rest)) {
        return self.complete({}, ProxyHeader{*why, std::nullopt});
      }
      const std::size_t more = std::get<std::size_t>(rest);
      if (more > 0) {
        bytes_.resize(kProxyHeaderStart + more);
        return boost::asio::async_read(
            socket_, boost::asio::buffer(bytes_.data() + kProxyHeaderStart, more),
            std::move(self));
      }
    }
    self.complete({}, readProxyHeader(bytes_));
  }

private:
  Socket& socket_;
  // The operation moves with each step; the vector's bytes stay where the
  // read under way writes them.
  std::vector<std::uint8_t> bytes_;
  bool startRead_ = false;
};

}  // namespace detail

// Reads one header's bytes, and not one byte more. Handler:
// void(boost::system::error_code, ProxyHeader); the error is the socket's.
template <class Handler>
auto asyncReadProxyHeader(Socket& socket, Handler&& handler) {
  return boost::asio::async_compose<Handler, void(boost::system::error_code, ProxyHeader)>(
      detail::ReadProxyHeader(socket), handler, socket);
}

}  // namespace lumedra::service
