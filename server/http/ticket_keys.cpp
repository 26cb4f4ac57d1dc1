#include "http/ticket_keys.h"

#include "core/config.h"
#include "http/openssl_reason.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <string>
#include <utility>

namespace lumedra::service {
namespace {

template <std::size_t size>
bool randomBytes(std::array<unsigned char, size>& bytes) {
  return RAND_bytes(bytes.data(), static_cast<int>(size)) == 1;
}

int contextIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

}  // namespace

bool TicketKeys::Key::makeRandom() {
  return randomBytes(name) && randomBytes(macKey) && randomBytes(cipherKey);
}

void TicketKeys::Key::cleanse() { OPENSSL_cleanse(this, sizeof *this); }

bool TicketKeys::Key::setInto(const unsigned char* iv, const EVP_CIPHER* cipher,
                              EVP_CIPHER_CTX* cipherContext, EVP_MAC_CTX* mac,
                              bool encrypt) const {
  // OpenSSL made the MAC, HMAC, in the TLS context's library context, where
  // the digest is fetched too. The parameters only read the texts they hold.
  char digest[] = "SHA256";
  const OSSL_PARAM parameters[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_MAC_PARAM_KEY,
                                        const_cast<unsigned char*>(macKey.data()), macKey.size()),
      OSSL_PARAM_construct_end()};
  return EVP_CipherInit_ex2(cipherContext, cipher, cipherKey.data(), iv, encrypt ? 1 : 0,
                            nullptr) == 1 &&
         EVP_MAC_CTX_set_params(mac, parameters) == 1;
}

TicketKeys::TicketKeys(std::chrono::seconds period, Clock clock)
    : period_(period), clock_(std::move(clock)), currentSince_(clock_()) {
  if (period_ <= std::chrono::seconds::zero()) {
    throw ConfigError("the session ticket key period must be positive");
  }
  if (!current_.makeRandom()) {
    current_.cleanse();
    throw ConfigError("cannot make session ticket keys: " + openSslReason());
  }
}

TicketKeys::~TicketKeys() {
  current_.cleanse();
  previous_.cleanse();
}

void TicketKeys::rotateIfDue() {
  const auto periods = (clock_() - currentSince_) / period_;
  if (periods < 1) return;
  Key fresh;
  // Should OpenSSL have no random bytes for once, the keys serve on and the
  // next ticket tries again; the failure stays out of the handshake's errors.
  ERR_set_mark();
  const bool made = fresh.makeRandom();
  ERR_pop_to_mark();
  if (!made) {
    fresh.cleanse();
    return;
  }
  previous_.cleanse();
  hasPrevious_ = periods == 1;
  if (hasPrevious_) {
    previous_ = current_;
  } else {
    current_.cleanse();
  }
  current_ = fresh;
  fresh.cleanse();
  currentSince_ += periods * period_;
}

int TicketKeys::seal(unsigned char* name, const unsigned char* iv, const EVP_CIPHER* cipher,
                     EVP_CIPHER_CTX* encryption, EVP_MAC_CTX* mac) {
  const std::lock_guard lock(mutex_);
  rotateIfDue();
  if (!current_.setInto(iv, cipher, encryption, mac, true)) return 0;
  std::copy(current_.name.begin(), current_.name.end(), name);
  return 1;
}

int TicketKeys::open(const unsigned char* name, const unsigned char* iv, const EVP_CIPHER* cipher,
                     EVP_CIPHER_CTX* decryption, EVP_MAC_CTX* mac) {
  const std::lock_guard lock(mutex_);
  rotateIfDue();
  const auto named = [name](const Key& key) {
    return std::equal(key.name.begin(), key.name.end(), name);
  };
  if (named(current_)) return current_.setInto(iv, cipher, decryption, mac, false) ? 1 : 0;
  if (hasPrevious_ && named(previous_)) {
    return previous_.setInto(iv, cipher, decryption, mac, false) ? 2 : 0;
  }
  return 0;
}

ContextTickets::ContextTickets(std::shared_ptr<TicketKeys> keys, SSL_CTX* context,
                               OSSL_LIB_CTX* library)
    : keys_(std::move(keys)),
      library_(library),
      cipher_(EVP_CIPHER_fetch(library, "AES-256-CBC", nullptr), EVP_CIPHER_free) {
  if (cipher_ == nullptr) throw ConfigError("no cipher for session tickets: " + openSslReason());
  if (contextIndex() < 0 || SSL_CTX_set_ex_data(context, contextIndex(), this) != 1 ||
      SSL_CTX_set_tlsext_ticket_key_evp_cb(context, &ContextTickets::onTicket) != 1) {
    throw ConfigError("cannot set the session ticket keys: " + openSslReason());
  }
  SSL_CTX_set_timeout(context, static_cast<long>(keys_->ticketLifetime().count()));
}

int ContextTickets::onTicket(SSL* connection, unsigned char* name, unsigned char* iv,
                             EVP_CIPHER_CTX* cipherContext, EVP_MAC_CTX* mac, int encrypt) {
  const auto* self = static_cast<const ContextTickets*>(
      SSL_CTX_get_ex_data(SSL_get_SSL_CTX(connection), contextIndex()));
  if (self == nullptr) return 0;
  // A ticket that cannot be made or read costs a full handshake, not the
  // connection; its errors stay out of the handshake's.
  ERR_set_mark();
  int answer = 0;
  if (encrypt == 1) {
    const int ivLength = EVP_CIPHER_get_iv_length(self->cipher_.get());
    if (RAND_bytes_ex(self->library_, iv, static_cast<std::size_t>(ivLength), 0) == 1) {
      answer = self->keys_->seal(name, iv, self->cipher_.get(), cipherContext, mac);
    }
  } else {
    answer = self->keys_->open(name, iv, self->cipher_.get(), cipherContext, mac);
    // TLS 1.3 clients use a ticket once, and OpenSSL sends a new one after a
    // resumption only when told to renew: without it every other connection
    // of such a client would be a full handshake.
    if (answer == 1 && SSL_version(connection) == TLS1_3_VERSION) answer = 2;
  }
  ERR_pop_to_mark();
  return answer;
}

}  // namespace lumedra::service
