#pragma once

// The HTTPS front of the service: POST on both protocol paths, every port
// serving both, each request answered by handleRequest and logged.

#include "db/databases.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class SSLServer;
}

namespace lumedra::service {

struct TlsFiles {
  std::filesystem::path certificate;
  std::filesystem::path privateKey;
};

class HttpsService {
public:
  HttpsService(TlsFiles tls, const Databases& databases, std::size_t threadsPerPort);
  ~HttpsService();

  HttpsService(const HttpsService&) = delete;
  HttpsService& operator=(const HttpsService&) = delete;

  // Binds one more port (0 picks a free one) and returns it. Connections
  // queue from here on; they are served once start() runs. Throws
  // std::runtime_error when the port cannot be bound or the TLS files not read.
  int bind(const std::string& address, int port);
  // Serves every bound port on threads of its own; returns at once.
  void start();
  // Stops accepting, finishes the requests under way and joins the threads.
  void stop();

private:
  std::unique_ptr<httplib::SSLServer> makeServer() const;

  TlsFiles tls_;
  const Databases& databases_;
  std::size_t threadsPerPort_;
  std::vector<std::unique_ptr<httplib::SSLServer>> servers_;
  std::vector<std::thread> listeners_;
};

}  // namespace lumedra::service
