#pragma once

// The deadlines and limits of the HTTPS front, in one place: the defaults are
// the ones server/README.md documents; tests pass shorter ones.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace lumedra::service {

struct HttpLimits {
  using Duration = std::chrono::milliseconds;

  // The TLS handshake and the first request head, together.
  Duration handshakeAndHead{std::chrono::seconds(10)};
  Duration body{std::chrono::seconds(10)};
  // Each answer's write, and a 100 Continue's.
  Duration write{std::chrono::seconds(10)};
  // From a request's head to the end of its answer, the database's part
  // excepted.
  Duration wholeRequest{std::chrono::seconds(30)};
  // A keep-alive connection waiting for its next request.
  Duration idle{std::chrono::seconds(15)};
  // After the last answer the client gets this long to close its side: until
  // then its unread bytes are read and dropped, so that closing does not
  // reset the connection before the client has read the answer.
  Duration linger{std::chrono::seconds(2)};
  std::size_t lingerBytes = 256 * 1024;
  unsigned requestsPerConnection = 1000;
  std::uint32_t headBytes = 8 * 1024;
  // On a stop, connections already accepted get this long to send their
  // request and read its answer; then they are closed.
  Duration drain{std::chrono::seconds(10)};
  // How long a stop waits for the connections to close before it ends the
  // I/O threads: longer than a request may take, so that it never cuts one.
  Duration stopGrace{std::chrono::seconds(35)};
};

}  // namespace lumedra::service
