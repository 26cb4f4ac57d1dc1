#pragma once

// What the memory benchmarks' clients share: verified TLS connections to
// the server, the JSON POST they send, and the server's memory from /proc.
// Failures throw; each program reports them under its own name.

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <string>
#include <string_view>

namespace bench {

// Every connection is a file descriptor: up to the hard limit.
void raiseOpenFileLimit();

// A field of /proc/PID/smaps_rollup ("Rss", "Pss"), in KiB.
long smapsKiB(int pid, std::string_view field);

// Names `host` in the handshake (SNI) and checks that the certificate is for it.
void verifyServerAs(boost::asio::ssl::stream<boost::asio::ip::tcp::socket>& stream,
                    const std::string& host);

boost::beast::http::request<boost::beast::http::string_body> jsonPost(const std::string& host,
                                                                      const std::string& target,
                                                                      std::string body);

}  // namespace bench
