#pragma once

// The service's TLS settings and its certificate: TLS 1.2 and 1.3 only, with
// 1.2 limited to ECDHE and AEAD suites, no renegotiation, no compression.
// reload() reads certificate and key again for connections accepted later;
// the connections already open keep the context they started with.

#include <boost/asio/ssl/context.hpp>

#include <filesystem>
#include <memory>
#include <mutex>

namespace lumedra::service {

struct TlsFiles {
  std::filesystem::path certificate;
  std::filesystem::path privateKey;
};

class TlsContext {
public:
  // Throws ConfigError naming the file and OpenSSL's reason when the
  // certificate or key cannot be loaded or do not match.
  explicit TlsContext(TlsFiles files);

  std::shared_ptr<boost::asio::ssl::context> current() const;
  // Keeps the current context and throws ConfigError when the new files fail.
  void reload();

private:
  TlsFiles files_;
  mutable std::mutex mutex_;
  std::shared_ptr<boost::asio::ssl::context> current_;
};

}  // namespace lumedra::service
