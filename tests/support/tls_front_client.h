#pragma once

#include <QString>

#include <optional>

// The native TLS front that tls_front.py runs for platforms whose TLS library
// cannot serve (Wine's Schannel has no server side). A scripted listener then
// listens in plain TCP and the front serves TLS on its behalf.
class TlsFrontClient {
 public:
  // The front named by LUMEDRA_TLS_FRONT, if the test runs under one.
  static std::optional<TlsFrontClient> fromEnvironment();

  // Serves TLS with the test certificate `certificate` (a base name in
  // tests/certs) on `port` (0: any port free on both loopback addresses),
  // relayed to `plainPort` on 127.0.0.1. Returns the port; throws
  // std::runtime_error when the front cannot.
  quint16 open(const QString& certificate, quint16 plainPort, quint16 port) const;
  // Stops serving `port` and cuts its connections.
  void close(quint16 port) const;

 private:
  explicit TlsFrontClient(quint16 controlPort) : controlPort_(controlPort) {}
  QString ask(const QString& request) const;

  quint16 controlPort_;
};
