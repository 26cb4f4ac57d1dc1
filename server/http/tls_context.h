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
//
// With client certificates configured, every handshake asks for one of the
// clients' CA and finishes whether the client shows none, a good one or a
// bad one: reading needs none, and what a save needs is for the session to
// decide (peerCertificate). A resumed session carries the verdict of its
// full handshake; a reload, which may bring a new CRL, starts every session
// anew.

#include "core/config.h"
#include "http/ticket_keys.h"

#include <boost/asio/ssl/context.hpp>

#include <openssl/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumedra::service {

struct TlsFiles {
  std::filesystem::path certificate;
  std::filesystem::path privateKey;
  // Clients are asked for a certificate of this CA when set.
  std::optional<ClientCertificatesConfig> clients = std::nullopt;
};

// The client's certificate, as one connection's handshake (full or resumed)
// left it.
struct PeerCertificate {
  // Its subject in RFC 2253 form, UTF-8 unescaped; empty when none verified.
  std::string subject;
  // One was shown that did not verify: unknown CA, revoked, expired, not
  // for clients.
  bool refused = false;
};

PeerCertificate peerCertificate(const SSL* connection);

class TlsContext {
public:
  // Throws ConfigError naming the file and OpenSSL's reason when the
  // certificate or key cannot be loaded or do not match, or the clients' CA
  // or CRL cannot be loaded.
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
