/*
 * Sends one HTTP request over a TLS connection made for it alone and returns the answer's status,
 * body and a few headers. The shorthand calls fill in the method and path and end in send, which
 * turns any std::exception from the exchange into an empty reply. Nothing is kept between calls.
 */
#include "https_client.h"

#include "protocol/protocol.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

namespace testing_support {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

HttpsReply exchange(int port, const HttpsRequest& request) {
  net::io_context io;
  ssl::context tls(ssl::context::tls_client);
  tls.load_verify_file(LUMEDRA_TEST_CERTS_DIR "/test-ca.pem");
  tls.set_verify_mode(ssl::verify_peer);
  beast::ssl_stream<beast::tcp_stream> stream(io, tls);
  stream.set_verify_callback(ssl::host_name_verification("localhost"));
  // SNI; the macro SSL_set_tlsext_host_name casts in C style.
  char host[] = "localhost";
  SSL_ctrl(stream.native_handle(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, host);
  beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(30));
  beast::get_lowest_layer(stream).connect(
      tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
  stream.handshake(ssl::stream_base::client);

  http::request<http::string_body> message(http::string_to_verb(request.method), request.path,
                                           11);
  message.set(http::field::host, "localhost:" + std::to_string(port));
  message.set(http::field::content_type, lumedra::protocol::kContentType);
  // These come after the defaults because set replaces a field of the same name. Of two entries
  // with one name, the last stays.
  for (const auto& [name, value] : request.headers) message.set(name, value);
  message.body() = request.body;
  // Derives Content-Length from the body, so the body must be in place first.
  message.prepare_payload();
  http::write(stream, message);

  beast::flat_buffer buffer;
  http::response_parser<http::string_body> reply;
  // An answer over 16 MiB makes the read throw, which the caller sees as status 0.
  reply.body_limit(16 * 1024 * 1024);
  http::read(stream, buffer, reply);
  const auto& answer = reply.get();
  // A header the answer lacks gives an empty string here.
  return {static_cast<int>(answer.result_int()), answer.body(),
          std::string(answer[http::field::content_type]), std::string(answer[http::field::allow]),
          std::string(answer[lumedra::protocol::kExtensionsHeader])};
}

}  // namespace

HttpsReply send(int port, const HttpsRequest& request) {
  try {
    return exchange(port, request);
  } catch (const std::exception&) {
    // A refused certificate ends here as well, so status 0 alone does not tell why the request
    // failed.
    return {};
  }
}

HttpsReply postTo(int port, const std::string& path, const std::string& body) {
  return send(port, {"POST", path, body, {}});
}

HttpsReply post(int port, const std::string& body) {
  return postTo(port, std::string(lumedra::protocol::kPublicPath), body);
}

}  // namespace testing_support
