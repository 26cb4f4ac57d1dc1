#include "http/client_trust.h"

#include "http/openssl_reason.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace lumedra::service {
namespace {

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

void freeNames(STACK_OF(X509_NAME)* names) { sk_X509_NAME_pop_free(names, X509_NAME_free); }

// The certificates of the CA file, in the store and, as the issuers a client
// may choose from, in `names`.
std::vector<X509*> addAuthorities(const ClientCertificatesConfig& files, const Infos& ca,
                                  X509_STORE* store, STACK_OF(X509_NAME)* names) {
  std::vector<X509*> authorities;
  for (int i = 0; i < sk_X509_INFO_num(ca.get()); ++i) {
    X509* authority = sk_X509_INFO_value(ca.get(), i)->x509;
    if (authority == nullptr) continue;
    X509_NAME* name = X509_NAME_dup(X509_get_subject_name(authority));
    if (name == nullptr || sk_X509_NAME_push(names, name) == 0) {
      X509_NAME_free(name);
      throw clientsFailure(files.ca, openSslReason());
    }
    if (X509_STORE_add_cert(store, authority) != 1) throw clientsFailure(files.ca, openSslReason());
    authorities.push_back(authority);
  }
  if (authorities.empty()) throw clientsFailure(files.ca, "no certificate in it");
  return authorities;
}

void addRevocations(const ClientCertificatesConfig& files, const std::vector<X509*>& authorities,
                    X509_STORE* store, OSSL_LIB_CTX* library) {
  const Infos crl = readPem(files.crl, library);
  int added = 0;
  for (int i = 0; i < sk_X509_INFO_num(crl.get()); ++i) {
    X509_CRL* list = sk_X509_INFO_value(crl.get(), i)->crl;
    if (list == nullptr) continue;
    if (!signedByOneOf(list, authorities)) {
      throw clientsFailure(files.crl, "a CRL not signed by the CA of " + files.ca.string());
    }
    if (X509_STORE_add_crl(store, list) != 1) throw clientsFailure(files.crl, openSslReason());
    ++added;
  }
  if (added == 0) throw clientsFailure(files.crl, "no CRL in it");
  // Kept by the store, so that the handshake and a save's check both use it.
  X509_STORE_set_flags(store, X509_V_FLAG_CRL_CHECK);
}

// RFC 2253 escapes every byte past ASCII; a manager's name reads better as
// the UTF-8 it is. Control characters stay escaped.
PeerCertificate subjectOf(const X509* certificate) {
  const std::unique_ptr<BIO, decltype(&BIO_free)> text(BIO_new(BIO_s_mem()), BIO_free);
  if (text == nullptr || X509_NAME_print_ex(text.get(), X509_get_subject_name(certificate), 0,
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

}  // namespace

ClientTrust::ClientTrust(const ClientCertificatesConfig& files, OSSL_LIB_CTX* library)
    : library_(library),
      store_(X509_STORE_new(), X509_STORE_free),
      names_(sk_X509_NAME_new_null(), freeNames) {
  if (store_ == nullptr || names_ == nullptr) {
    throw ConfigError("cannot make a certificate store: " + openSslReason());
  }
  const Infos ca = readPem(files.ca, library);
  const std::vector<X509*> authorities = addAuthorities(files, ca, store_.get(), names_.get());
  if (!files.crl.empty()) addRevocations(files, authorities, store_.get(), library);
}

// The store is the clients' CA alone, apart from the store the server's own
// chain is built from: the system's would trust every public CA's customers.
// The handshake goes on whatever the verdict: reads are open to every client.
void ClientTrust::askForCertificates(SSL_CTX* context) const {
  STACK_OF(X509_NAME)* names = SSL_dup_CA_list(names_.get());
  if (names == nullptr) throw ConfigError("cannot name the clients' CA: " + openSslReason());
  SSL_CTX_set_client_CA_list(context, names);
  if (SSL_CTX_set1_verify_cert_store(context, store_.get()) != 1) {
    throw ConfigError("cannot use the clients' CA: " + openSslReason());
  }
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, [](int, X509_STORE_CTX*) { return 1; });
  // OpenSSL refuses to resume a session of a context that verifies peers
  // unless the session says whose it is.
  static constexpr unsigned char kSessionContext[] = "lumedra-service clients";
  SSL_CTX_set_session_id_context(context, kSessionContext, sizeof kSessionContext - 1);
}

PeerCertificate ClientTrust::judge(const SSL* connection) const {
  X509* shown = SSL_get0_peer_certificate(connection);
  if (shown == nullptr) return {};
  const std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> check(
      X509_STORE_CTX_new_ex(library_, nullptr), X509_STORE_CTX_free);
  // The server sees the chain without the client's own certificate; a
  // resumed session may have none at all.
  const bool verified =
      check != nullptr &&
      X509_STORE_CTX_init(check.get(), store_.get(), shown, SSL_get_peer_cert_chain(connection)) ==
          1 &&
      X509_STORE_CTX_set_default(check.get(), "ssl_client") == 1 &&
      X509_verify_cert(check.get()) == 1;
  ERR_clear_error();
  if (!verified) return {{}, true};
  return subjectOf(shown);
}

}  // namespace lumedra::service
