#pragma once

// A TCP socket listening on 127.0.0.1 at a port the kernel chose, for the
// tests' own servers and relays.

namespace testing_support {

struct LoopbackListener {
  int socket;
  int port;
};

// Throws std::runtime_error when no port can be had.
LoopbackListener listenOnLoopback();

}  // namespace testing_support
