#pragma once

// One request over HTTPS to 127.0.0.1 on a connection of its own, verifying
// the server's certificate ("localhost") against the test CA.

#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct HttpsReply {
  int status = 0;  // 0 when the request failed in transport
  std::string body;
  std::string contentType;
  std::string allow;
  // Lumedra-Extensions; empty when the answer has none.
  std::string extensions;
};

struct HttpsRequest {
  std::string method = "POST";
  std::string path;
  std::string body;
  // Beside Content-Type, which is the protocol's unless given here.
  std::vector<std::pair<std::string, std::string>> headers;
};

HttpsReply send(int port, const HttpsRequest& request);
HttpsReply postTo(int port, const std::string& path, const std::string& body);
// To the public path.
HttpsReply post(int port, const std::string& body);

}  // namespace testing_support
