#include "http/tls_context.h"

#include "core/config.h"
#include "http/openssl_reason.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace lumedra::service {
namespace {

namespace ssl = boost::asio::ssl;

// Forward secrecy and authenticated encryption only; TLS 1.3's own suites
// are all of that kind.
constexpr const char* kTls12Suites =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

// Key exchange on the curves every current client offers. OpenSSL's default
// list has TLS 1.3's finite-field groups too, which a client may pick: one
// core makes 153 ffdhe8192 exchanges a second against 33,650 on X25519
// (openssl speed), and a handshake on ffdhe8192 costs ~150 times the CPU.
constexpr const char* kGroups = "X25519:P-256:P-384";

ConfigError loadFailure(const char* key, const std::filesystem::path& file) {
  return ConfigError(std::string("\"") + key + "\": cannot load " + file.string() + ": " +
                     openSslReason());
}

void usePairFromFiles(SSL_CTX* native, const TlsFiles& files) {
  if (SSL_CTX_use_certificate_chain_file(native, files.certificate.c_str()) != 1) {
    throw loadFailure("certificate", files.certificate);
  }
  // OpenSSL checks the key against the certificate as it loads it.
  if (SSL_CTX_use_PrivateKey_file(native, files.privateKey.c_str(), SSL_FILETYPE_PEM) != 1) {
    if (ERR_GET_REASON(ERR_peek_error()) == X509_R_KEY_VALUES_MISMATCH) {
      ERR_clear_error();
      throw ConfigError("\"private_key\": " + files.privateKey.string() +
                        " does not match the certificate " + files.certificate.string());
    }
    throw loadFailure("private_key", files.privateKey);
  }
}

// The pair a context of the same library context holds, which loaded: the
// files may have changed since.
void usePairOf(SSL_CTX* native, SSL_CTX* loaded) {
  STACK_OF(X509)* chain = nullptr;
  SSL_CTX_get0_chain_certs(loaded, &chain);
  if (SSL_CTX_use_certificate(native, SSL_CTX_get0_certificate(loaded)) != 1 ||
      SSL_CTX_set1_chain(native, chain) != 1 ||
      SSL_CTX_use_PrivateKey(native, SSL_CTX_get0_privatekey(loaded)) != 1) {
    throw ConfigError("cannot keep the certificate in use: " + openSslReason());
  }
}

// A context with what must outlive it: the library context it was made in
// and its tickets' cipher.
struct ContextInLibrary {
  std::shared_ptr<OSSL_LIB_CTX> library;
  std::unique_ptr<ContextTickets> tickets;
  ssl::context context;
};

std::shared_ptr<ssl::context> makeContext(const std::shared_ptr<OSSL_LIB_CTX>& library,
                                          const std::shared_ptr<TicketKeys>& ticketKeys) {
  SSL_CTX* made = SSL_CTX_new_ex(library.get(), nullptr, TLS_server_method());
  if (made == nullptr) throw ConfigError("cannot make a TLS context: " + openSslReason());
  auto both = std::make_shared<ContextInLibrary>(
      ContextInLibrary{library, nullptr, ssl::context(made)});
  std::shared_ptr<ssl::context> context(both, &both->context);
  SSL_CTX* native = context->native_handle();
  both->tickets = std::make_unique<ContextTickets>(ticketKeys, native, library.get());
  SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
  SSL_CTX_set_options(native, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION |
                                  SSL_OP_CIPHER_SERVER_PREFERENCE);
  // Thousands of idle connections would otherwise hold their buffers.
  SSL_CTX_set_mode(native, SSL_MODE_RELEASE_BUFFERS);
  // Resumption by session tickets only, which the client keeps: a session
  // store would take a lock per handshake and grow with every client.
  SSL_CTX_set_session_cache_mode(native, SSL_SESS_CACHE_SERVER | SSL_SESS_CACHE_NO_AUTO_CLEAR |
                                             SSL_SESS_CACHE_NO_INTERNAL_STORE);
  if (SSL_CTX_set_cipher_list(native, kTls12Suites) != 1) {
    throw ConfigError("TLS suites refused: " + openSslReason());
  }
  if (SSL_CTX_set1_groups_list(native, kGroups) != 1) {
    throw ConfigError("TLS groups refused: " + openSslReason());
  }
  return context;
}

}  // namespace

TlsContext::TlsContext(TlsFiles files, std::size_t threads,
                       std::chrono::seconds ticketKeyPeriod, TicketKeys::Clock clock)
    : files_(std::move(files)), ticketKeyPeriod_(ticketKeyPeriod), clock_(std::move(clock)) {
  for (std::size_t i = 0; i < threads; ++i) {
    OSSL_LIB_CTX* library = OSSL_LIB_CTX_new();
    if (library == nullptr) throw ConfigError("cannot make an OpenSSL library context");
    libraries_.emplace_back(library, OSSL_LIB_CTX_free);
  }
  trust_ = loadTrust();
  current_ = makeContexts(pairFromFiles(), trust_);
}

std::shared_ptr<ssl::context> TlsContext::current(std::size_t thread) const {
  const std::lock_guard lock(mutex_);
  return current_.at(thread);
}

PeerCertificate TlsContext::judge(const SSL* connection, std::size_t thread) const {
  std::shared_ptr<const ClientTrust> trust;
  {
    const std::lock_guard lock(mutex_);
    if (trust_.empty()) return {};
    trust = trust_.at(thread);
  }
  return trust->judge(connection);
}

TlsContext::Reloaded TlsContext::reload() {
  Reloaded outcome;
  Trust trust;
  Contexts loaded;
  {
    const std::lock_guard lock(mutex_);
    trust = trust_;
    loaded = current_;
  }
  try {
    trust = loadTrust();
  } catch (const ConfigError& error) {
    outcome.clients = error.what();
  }
  Contexts fresh;
  try {
    fresh = makeContexts(pairFromFiles(), trust);
  } catch (const ConfigError& error) {
    outcome.pair = error.what();
    // Made again all the same: the new CA's names and new ticket keys.
    fresh = makeContexts(
        [&loaded](SSL_CTX* native, std::size_t thread) {
          usePairOf(native, loaded.at(thread)->native_handle());
        },
        trust);
  }
  const std::lock_guard lock(mutex_);
  current_ = std::move(fresh);
  trust_ = std::move(trust);
  return outcome;
}

TlsContext::PairSource TlsContext::pairFromFiles() const {
  return [this](SSL_CTX* native, std::size_t) { usePairFromFiles(native, files_); };
}

TlsContext::Trust TlsContext::loadTrust() const {
  Trust trust;
  if (!files_.clients) return trust;
  for (const auto& library : libraries_) {
    trust.push_back(std::make_shared<const ClientTrust>(*files_.clients, library.get()));
  }
  return trust;
}

TlsContext::Contexts TlsContext::makeContexts(const PairSource& pair, const Trust& trust) const {
  const auto ticketKeys = std::make_shared<TicketKeys>(ticketKeyPeriod_, clock_);
  Contexts contexts;
  for (std::size_t thread = 0; thread < libraries_.size(); ++thread) {
    auto context = makeContext(libraries_[thread], ticketKeys);
    pair(context->native_handle(), thread);
    if (!trust.empty()) trust[thread]->askForCertificates(context->native_handle());
    contexts.push_back(std::move(context));
  }
  return contexts;
}

}  // namespace lumedra::service
