#pragma once

// One connection to the admin port (loopback, plain HTTP): GET /metrics or
// GET /healthz (which names the databases that fail, and why), answered
// once, then closed.

#include "http/client_connections.h"
#include "http/front.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <memory>

namespace lumedra::service {

class AdminSession : public std::enable_shared_from_this<AdminSession> {
public:
  AdminSession(boost::asio::ip::tcp::socket socket, ClientConnections::Slot slot, Front& front);
  void start();

private:
  void onRequest(boost::system::error_code error);
  void answerHealth();
  void send();
  void close();

  ClientConnections::Slot slot_;
  Front& front_;
  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer buffer_;
  boost::beast::http::request_parser<boost::beast::http::empty_body> parser_;
  boost::beast::http::response<boost::beast::http::string_body> response_;
};

}  // namespace lumedra::service
