#pragma once

// One POST over HTTPS to 127.0.0.1 on a connection of its own, verifying the
// server's certificate ("localhost") against the test CA.

#include <string>

namespace testing_support {

struct HttpsReply {
  int status = 0;  // 0 when the request failed in transport
  std::string body;
  std::string contentType;
};

HttpsReply postTo(int port, const std::string& path, const std::string& body);
// To the public path.
HttpsReply post(int port, const std::string& body);

}  // namespace testing_support
