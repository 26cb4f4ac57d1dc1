#pragma once

// The clients' CA and CRL in one OpenSSL library context, as a certificate
// store of their own. The handshake names the CA when it asks for a client
// certificate and checks the one shown against the store; a save checks it
// again against the store in force when the save arrives, so that a CRL read
// again reaches the connections already open and the sessions they resume.

#include "actions/save_permission.h"
#include "core/config.h"

#include <openssl/x509.h>
#include <openssl/types.h>

#include <memory>

namespace lumedra::service {

class ClientTrust {
public:
  // Throws ConfigError naming "client_certificates", the file and the reason
  // when the CA or the CRL cannot be loaded, or the CRL is another CA's.
  ClientTrust(const ClientCertificatesConfig& files, OSSL_LIB_CTX* library);

  ClientTrust(const ClientTrust&) = delete;
  ClientTrust& operator=(const ClientTrust&) = delete;

  // Makes `context`, of the same library context, ask every client for a
  // certificate of the CA without requiring one.
  void askForCertificates(SSL_CTX* context) const;
  // The connection's client certificate checked now, as the handshake
  // checks it: the chain the client sent, a client's purpose, the CRL.
  PeerCertificate judge(const SSL* connection) const;

private:
  OSSL_LIB_CTX* library_;
  std::unique_ptr<X509_STORE, void (*)(X509_STORE*)> store_;
  std::unique_ptr<STACK_OF(X509_NAME), void (*)(STACK_OF(X509_NAME)*)> names_;
};

}  // namespace lumedra::service
