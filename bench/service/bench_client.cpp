/*
 * Prepares a client process and its TLS streams, builds the requests they send, and reads another
 * process's memory from /proc. The functions share no state. Raising the descriptor limit fails
 * silently, while a failed memory reading or server name setup throws. A stream must be set up
 * before its handshake, since the name goes out in the first message.
 */
#include "bench_client.h"

#include <sys/resource.h>

#include <fstream>
#include <stdexcept>

namespace bench {

void raiseOpenFileLimit() {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) return;
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);
}

long smapsKiB(int pid, std::string_view field) {
  const std::string path = "/proc/" + std::to_string(pid) + "/smaps_rollup";
  std::ifstream file(path);
  if (!file) throw std::runtime_error("cannot read " + path);
  const std::string prefix = std::string(field) + ":";
  for (std::string line; std::getline(file, line);) {
    // The colon in the prefix keeps "Pss" from matching "Pss_Anon:". std::stol skips the blanks
    // and stops at the unit.
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  }
  throw std::runtime_error("no " + prefix + " line in " + path);
}

void verifyServerAs(boost::asio::ssl::stream<boost::asio::ip::tcp::socket>& stream,
                    const std::string& host) {
  // The macro SSL_set_tlsext_host_name casts in C style.
  if (SSL_ctrl(stream.native_handle(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
               const_cast<char*>(host.c_str())) != 1) {
    throw std::runtime_error("cannot set the server name");
  }
  stream.set_verify_callback(boost::asio::ssl::host_name_verification(host));
}

boost::beast::http::request<boost::beast::http::string_body> jsonPost(const std::string& host,
                                                                      const std::string& target,
                                                                      std::string body) {
  namespace http = boost::beast::http;
  http::request<http::string_body> request{http::verb::post, target, 11};
  request.set(http::field::host, host);
  request.set(http::field::content_type, "application/json");
  request.body() = std::move(body);
  // Sets Content-Length from the body, so the body must be in place first.
  request.prepare_payload();
  return request;
}

}  // namespace bench
