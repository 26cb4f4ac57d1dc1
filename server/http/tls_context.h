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
// reload() reads the server's certificate and key, and apart from them the
// clients' CA and CRL, again for connections accepted later, with new ticket
// keys: sessions begun before do not resume. A part that fails keeps its
// last good version; the other still comes into force. The connections
// already open keep the context they started with.
//
// With client certificates configured, every handshake asks for one of the
// clients' CA and finishes whether the client shows none, a good one or a
// bad one: reading needs none. A save asks judge(), which checks the
// connection's certificate against the CA and CRL in force at that moment.

#include "actions/save_permission.h"
#include "core/config.h"
#include "http/client_trust.h"
#include "http/ticket_keys.h"

#include <boost/asio/ssl/context.hpp>

#include <openssl/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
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
  // The client certificate of a connection of I/O thread `thread`, checked
  // against the clients' CA and CRL in force now.
  PeerCertificate judge(const SSL* connection, std::size_t thread) const;
  bool asksForClientCertificates() const { return files_.clients.has_value(); }

  // Why a part failed to load again, and so keeps its old version; nothing
  // when it loaded.
  struct Reloaded {
    std::optional<std::string> pair;
    std::optional<std::string> clients;  // nothing without client certificates too
  };
  Reloaded reload();

private:
  using Contexts = std::vector<std::shared_ptr<boost::asio::ssl::context>>;
  using Trust = std::vector<std::shared_ptr<const ClientTrust>>;
  // Gives the context of I/O thread `thread` its certificate and key.
  using PairSource = std::function<void(SSL_CTX* context, std::size_t thread)>;

  // The certificate and key read from their files.
  PairSource pairFromFiles() const;
  Trust loadTrust() const;
  Contexts makeContexts(const PairSource& pair, const Trust& trust) const;

  TlsFiles files_;
  std::chrono::seconds ticketKeyPeriod_;
  TicketKeys::Clock clock_;
  std::vector<std::shared_ptr<OSSL_LIB_CTX>> libraries_;
  mutable std::mutex mutex_;
  Contexts current_;
  Trust trust_;  // one per I/O thread; empty without client certificates
};

}  // namespace lumedra::service
