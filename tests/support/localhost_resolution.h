#pragma once

// What "localhost" resolves to on this machine. A standard hosts file (Debian's,
// Windows') maps it to ::1 as well as 127.0.0.1, which sends Qt's HTTP client
// down its dual-stack path; CI runs the client suites a second time under such
// a file with LUMEDRA_EXPECT_DUAL_STACK_LOCALHOST set, and that run must really
// see both addresses.

#include <QHostAddress>
#include <QHostInfo>

inline bool localhostResolvesToBothFamilies() {
  bool ipv4 = false;
  bool ipv6 = false;
  for (const QHostAddress& address : QHostInfo::fromName(QStringLiteral("localhost")).addresses()) {
    ipv4 = ipv4 || address.protocol() == QAbstractSocket::IPv4Protocol;
    ipv6 = ipv6 || address.protocol() == QAbstractSocket::IPv6Protocol;
  }
  return ipv4 && ipv6;
}

// False only when the run asked for a dual-stack "localhost" and did not get one.
inline bool localhostAsExpected() {
  return !qEnvironmentVariableIsSet("LUMEDRA_EXPECT_DUAL_STACK_LOCALHOST") ||
         localhostResolvesToBothFamilies();
}
