#pragma once

// The keys of the TLS session tickets: one ring shared by every TLS context
// of the service, so that a session begun on one I/O thread resumes on any
// other. A new key every period, as nginx and HAProxy rotate theirs: tickets
// are made under the current key and read under it or the one before, so
// each key lives two periods, and one that leaks opens the sessions of those
// only. A session that resumes from a ticket of the previous key is given
// one of the current key; a ticket older than that costs a full handshake.
// Every TLS 1.3 resumption is given a new ticket: clients use one once.
//
// Keys rotate when a ticket is made or read, not on a timer. One mutex
// guards them, held while a key is chosen and set into OpenSSL's cipher and
// MAC, far shorter than the handshake around it.

#include <openssl/types.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace lumedra::service {

class TicketKeys {
public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::seconds kPeriod = std::chrono::hours(1);

  // Throws ConfigError when OpenSSL cannot make a key.
  explicit TicketKeys(std::chrono::seconds period = kPeriod,
                      Clock clock = std::chrono::steady_clock::now);
  ~TicketKeys();
  TicketKeys(const TicketKeys&) = delete;
  TicketKeys& operator=(const TicketKeys&) = delete;

  // A ticket stays readable for one period at least: made just before a
  // rotation, it is read under the previous key until the next one.
  std::chrono::seconds ticketLifetime() const { return period_; }

private:
  friend class ContextTickets;

  struct Key {
    std::array<unsigned char, 16> name;
    std::array<unsigned char, 32> macKey;
    std::array<unsigned char, 32> cipherKey;

    bool makeRandom();
    void cleanse();
    // Into OpenSSL's cipher and MAC, for one ticket.
    bool setInto(const unsigned char* iv, const EVP_CIPHER* cipher, EVP_CIPHER_CTX* cipherContext,
                 EVP_MAC_CTX* mac, bool encrypt) const;
  };

  // As SSL_CTX_set_tlsext_ticket_key_evp_cb's callback answers: 1 for the
  // current key, 2 for the previous one (the ticket is then replaced), 0
  // for a ticket no key reads or a key that cannot be used.
  int seal(unsigned char* name, const unsigned char* iv, const EVP_CIPHER* cipher,
           EVP_CIPHER_CTX* encryption, EVP_MAC_CTX* mac);
  int open(const unsigned char* name, const unsigned char* iv, const EVP_CIPHER* cipher,
           EVP_CIPHER_CTX* decryption, EVP_MAC_CTX* mac);

  void rotateIfDue();  // under mutex_

  const std::chrono::seconds period_;
  const Clock clock_;
  std::mutex mutex_;
  std::chrono::steady_clock::time_point currentSince_;
  Key current_{};
  Key previous_{};
  bool hasPrevious_ = false;
};

// The session tickets of one TLS context under the shared keys, encrypted
// with AES-256-CBC and authenticated with HMAC-SHA256 from the context's own
// OpenSSL library context. Sets the context's session lifetime to the
// tickets'. Must outlive the context.
class ContextTickets {
public:
  // Throws ConfigError when OpenSSL refuses the cipher or the callback.
  ContextTickets(std::shared_ptr<TicketKeys> keys, SSL_CTX* context, OSSL_LIB_CTX* library);
  ContextTickets(const ContextTickets&) = delete;
  ContextTickets& operator=(const ContextTickets&) = delete;

private:
  static int onTicket(SSL* connection, unsigned char* name, unsigned char* iv,
                      EVP_CIPHER_CTX* cipherContext, EVP_MAC_CTX* mac, int encrypt);

  std::shared_ptr<TicketKeys> keys_;
  OSSL_LIB_CTX* library_;
  std::unique_ptr<EVP_CIPHER, void (*)(EVP_CIPHER*)> cipher_;
};

}  // namespace lumedra::service
