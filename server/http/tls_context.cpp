#include "http/tls_context.h"

#include "core/config.h"
#include "http/openssl_reason.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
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

ConfigError clientsFailure(const std::filesystem::path& file, const std::string& why) {
  return ConfigError("\"client_certificates\": " + file.string() + ": " + why);
}

using Infos = std::unique_ptr<STACK_OF(X509_INFO), void (*)(STACK_OF(X509_INFO)*)>;

// Every PEM certificate and CRL of the file, made in `library`.
Infos readPem(const std::filesystem::path& file, OSSL_LIB_CTX* library) {
  const std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_file(file.c_str(), "r"), BIO_free);
  if (in == nullptr) throw clientsFailure(file, "cannot open: " + openSslReason());
  Infos infos(PEM_X509_INFO_read_bio_ex(in.get(), nullptr, nullptr, nullptr, library, nullptr),
              [](STACK_OF(X509_INFO)* read) { sk_X509_INFO_pop_free(read, X509_INFO_free); });
  if (infos == nullptr) throw clientsFailure(file, "not PEM: " + openSslReason());
  return infos;
}

// A CRL of another issuer would make every certificate fail its check.
bool signedByOneOf(X509_CRL* crl, const std::vector<X509*>& authorities) {
  for (X509* authority : authorities) {
    if (X509_NAME_cmp(X509_CRL_get_issuer(crl), X509_get_subject_name(authority)) == 0 &&
        X509_CRL_verify(crl, X509_get0_pubkey(authority)) == 1) {
      return true;
    }
  }
  ERR_clear_error();
  return false;
}

// Asks for a client certificate without requiring one, checks it against
// the clients' CA only (the system's store would trust every public CA's
// customers) and the CRL, and lets the handshake finish whatever the
// verdict: reads are open to every client.
void askForClientCertificates(SSL_CTX* native, OSSL_LIB_CTX* library,
                              const ClientCertificatesConfig& clients) {
  const std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(),
                                                                       X509_STORE_free);
  if (store == nullptr) throw ConfigError("cannot make a certificate store: " + openSslReason());
  std::vector<X509*> authorities;
  const Infos ca = readPem(clients.ca, library);
  for (int i = 0; i < sk_X509_INFO_num(ca.get()); ++i) {
    X509* authority = sk_X509_INFO_value(ca.get(), i)->x509;
    if (authority == nullptr) continue;
    // The names go to the client as the issuers it may choose from.
    if (X509_STORE_add_cert(store.get(), authority) != 1 ||
        SSL_CTX_add_client_CA(native, authority) != 1) {
      throw clientsFailure(clients.ca, openSslReason());
    }
    authorities.push_back(authority);
  }
  if (authorities.empty()) throw clientsFailure(clients.ca, "no certificate in it");
  if (!clients.crl.empty()) {
    const Infos crl = readPem(clients.crl, library);
    int added = 0;
    for (int i = 0; i < sk_X509_INFO_num(crl.get()); ++i) {
      X509_CRL* list = sk_X509_INFO_value(crl.get(), i)->crl;
      if (list == nullptr) continue;
      if (!signedByOneOf(list, authorities)) {
        throw clientsFailure(clients.crl, "a CRL not signed by the CA of " + clients.ca.string());
      }
      if (X509_STORE_add_crl(store.get(), list) != 1) {
        throw clientsFailure(clients.crl, openSslReason());
      }
      ++added;
    }
    if (added == 0) throw clientsFailure(clients.crl, "no CRL in it");
    X509_VERIFY_PARAM_set_flags(SSL_CTX_get0_param(native), X509_V_FLAG_CRL_CHECK);
  }
  // Apart from the store the server's own chain is built from.
  if (SSL_CTX_set1_verify_cert_store(native, store.get()) != 1) {
    throw clientsFailure(clients.ca, openSslReason());
  }
  // The verdict stays in the connection (SSL_get_verify_result) and in its
  // session, for the session to read; the handshake goes on regardless.
  SSL_CTX_set_verify(native, SSL_VERIFY_PEER, [](int, X509_STORE_CTX*) { return 1; });
  // OpenSSL refuses to resume a session of a context that verifies peers
  // unless the session says whose it is.
  static constexpr unsigned char kSessionContext[] = "lumedra-service clients";
  SSL_CTX_set_session_id_context(native, kSessionContext, sizeof kSessionContext - 1);
}

// A context with what must outlive it: the library context it was made in
// and its tickets' cipher.
struct ContextInLibrary {
  std::shared_ptr<OSSL_LIB_CTX> library;
  std::unique_ptr<ContextTickets> tickets;
  ssl::context context;
};

std::shared_ptr<ssl::context> makeContext(const TlsFiles& files,
                                          const std::shared_ptr<OSSL_LIB_CTX>& library,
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
  if (files.clients) askForClientCertificates(native, library.get(), *files.clients);
  return context;
}

}  // namespace

PeerCertificate peerCertificate(const SSL* connection) {
  const X509* shown = SSL_get0_peer_certificate(connection);
  if (shown == nullptr) return {};
  if (SSL_get_verify_result(connection) != X509_V_OK) return {{}, true};
  const std::unique_ptr<BIO, decltype(&BIO_free)> text(BIO_new(BIO_s_mem()), BIO_free);
  // RFC 2253 escapes every byte past ASCII; a manager's name reads better
  // as the UTF-8 it is. Control characters stay escaped.
  if (text == nullptr || X509_NAME_print_ex(text.get(), X509_get_subject_name(shown), 0,
                                            XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0) {
    ERR_clear_error();
    return {{}, true};
  }
  char* bytes = nullptr;
  const long length = BIO_get_mem_data(text.get(), &bytes);
  std::string subject(bytes, static_cast<std::size_t>(std::max(length, 0L)));
  // A subject that names nobody cannot stand for a manager.
  if (subject.empty()) return {{}, true};
  return {std::move(subject), false};
}

TlsContext::TlsContext(TlsFiles files, std::size_t threads,
                       std::chrono::seconds ticketKeyPeriod, TicketKeys::Clock clock)
    : files_(std::move(files)), ticketKeyPeriod_(ticketKeyPeriod), clock_(std::move(clock)) {
  for (std::size_t i = 0; i < threads; ++i) {
    OSSL_LIB_CTX* library = OSSL_LIB_CTX_new();
    if (library == nullptr) throw ConfigError("cannot make an OpenSSL library context");
    libraries_.emplace_back(library, OSSL_LIB_CTX_free);
  }
  current_ = load();
}

std::shared_ptr<ssl::context> TlsContext::current(std::size_t thread) const {
  const std::lock_guard lock(mutex_);
  return current_.at(thread);
}

void TlsContext::reload() {
  Contexts fresh = load();
  const std::lock_guard lock(mutex_);
  current_ = std::move(fresh);
}

TlsContext::Contexts TlsContext::load() const {
  const auto ticketKeys = std::make_shared<TicketKeys>(ticketKeyPeriod_, clock_);
  Contexts contexts;
  for (const auto& library : libraries_) {
    contexts.push_back(makeContext(files_, library, ticketKeys));
  }
  return contexts;
}

}  // namespace lumedra::service
