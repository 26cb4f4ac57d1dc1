#pragma once

// The service's TLS settings and its certificate: TLS 1.2 and 1.3 only, with
// 1.2 limited to ECDHE and AEAD suites, key exchange on X25519, P-256 and
// P-384 only, no renegotiation, no compression.
//
// Each I/O thread has a context of its own, in an OpenSSL library context of
// its own: threads sharing one would share OpenSSL's objects, whose
// reference counts and locks then pass from core to core on every handshake.
// All of them encrypt session tickets with the same keys (TicketKeys), which
// rotate every period, so a client resumes its session whichever thread
// takes its next connection.
//
// reload() reads certificate and key again for connections accepted later,
// with new ticket keys: sessions begun under the old certificate do not
// resume. The connections already open keep the context they started with.

#include "http/ticket_keys.h"

#include <boost/asio/ssl/context.hpp>

#include <openssl/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace lumedra::service {

struct TlsFiles {
  std::filesystem::path certificate;
  std::filesystem::path privateKey;
};

class TlsContext {
public:
  // Throws ConfigError naming the file and OpenSSL's reason when the
  // certificate or key cannot be loaded or do not match.
  explicit TlsContext(TlsFiles files, std::size_t threads = 1,
                      std::chrono::seconds ticketKeyPeriod = TicketKeys::kPeriod,
                      TicketKeys::Clock clock = std::chrono::steady_clock::now);

  // The context for connections accepted by I/O thread `thread`.
  std::shared_ptr<boost::asio::ssl::context> current(std::size_t thread) const;
  // Keeps the current contexts and throws ConfigError when the new files fail.
  void reload();

private:
  using Contexts = std::vector<std::shared_ptr<boost::asio::ssl::context>>;

  Contexts load() const;

  TlsFiles files_;
  std::chrono::seconds ticketKeyPeriod_;
  TicketKeys::Clock clock_;
  std::vector<std::shared_ptr<OSSL_LIB_CTX>> libraries_;
  mutable std::mutex mutex_;
  Contexts current_;
};

}  // namespace lumedra::service
