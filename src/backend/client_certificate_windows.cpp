// The user's certificate through Schannel. Windows keeps the private key, so
// neither source hands a key to Qt: the cross-built Qt's Schannel backend
// takes the file's bytes and the store's name as backend options
// (scripts/windows/qt-patches/schannel-client-certificate-sources.patch).
// Qt 6.4's own route, a certificate and key given to QSslConfiguration, needs
// a key Qt can read, which the store may keep non-exportable.

#include "backend/client_certificate_backend.h"

#include <QString>

#include <windows.h>
#include <wincrypt.h>

namespace {

// Whether `certificate`'s private key is at hand, asking the user nothing. A
// key that an import kept in memory only is found through the handle cached
// on the certificate, which goes with it.
bool hasPrivateKey(const CERT_CONTEXT* certificate) {
  HCRYPTPROV_OR_NCRYPT_KEY_HANDLE key = 0;
  DWORD keySpec = 0;
  BOOL mustFree = FALSE;
  return CryptAcquireCertificatePrivateKey(
      certificate,
      CRYPT_ACQUIRE_CACHE_FLAG | CRYPT_ACQUIRE_SILENT_FLAG | CRYPT_ACQUIRE_ALLOW_NCRYPT_KEY_FLAG,
      nullptr, &key, &keySpec, &mustFree);
}

}  // namespace

namespace client_certificate_backend {

bool presentPkcs12(QSslConfiguration& configuration, const QByteArray& pkcs12) {
  // A trial import that keeps no key: does the file open without a password
  // and hold a certificate with its key?
  CRYPT_DATA_BLOB blob{static_cast<DWORD>(pkcs12.size()),
                       reinterpret_cast<BYTE*>(const_cast<char*>(pkcs12.constData()))};
  const HCERTSTORE store = PFXImportCertStore(&blob, L"", PKCS12_NO_PERSIST_KEY);
  if (!store) return false;
  bool usable = false;
  const CERT_CONTEXT* certificate = nullptr;
  while (!usable && (certificate = CertEnumCertificatesInStore(store, certificate))) {
    usable = hasPrivateKey(certificate);
  }
  if (certificate) CertFreeCertificateContext(certificate);
  CertCloseStore(store, 0);
  if (usable) configuration.setBackendConfigurationOption("SchannelClientPkcs12", pkcs12);
  return usable;
}

void presentPlatformSources(QSslConfiguration& configuration) {
  configuration.setBackendConfigurationOption("SchannelClientCertificateStore",
                                              QStringLiteral("MY"));
}

}  // namespace client_certificate_backend
