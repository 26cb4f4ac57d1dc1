#include "https_client.h"

#include <backend/protocol.h>

#include <httplib.h>

namespace testing_support {

HttpsReply postTo(int port, const std::string& path, const std::string& body) {
  httplib::SSLClient client("localhost", port);
  client.set_ca_cert_path(LUMEDRA_TEST_CERTS_DIR "/test-ca.pem");
  client.enable_server_certificate_verification(true);
  const auto result =
      client.Post(path.c_str(), body, std::string(lumedra::protocol::kContentType).c_str());
  if (!result) return {};
  return {result->status, result->body, result->get_header_value("Content-Type")};
}

HttpsReply post(int port, const std::string& body) {
  return postTo(port, std::string(lumedra::protocol::kPublicPath), body);
}

}  // namespace testing_support
