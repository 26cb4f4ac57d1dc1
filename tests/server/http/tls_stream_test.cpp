// The service's TLS stream against a real client over loopback, with the
// test certificates and the client verifying them: large messages both ways
// through a full socket, small records around pauses, the end of the
// client's data with and without close_notify, and no use of a closed socket.

#include "http/tls_context.h"
#include "http/tls_stream.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using lumedra::service::TlsContext;
using lumedra::service::TlsFiles;
using lumedra::service::TlsStream;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using ErrorCode = boost::system::error_code;
using ClientStream = ssl::stream<tcp::socket>;
using namespace std::chrono_literals;

const TlsFiles kFiles{LUMEDRA_TEST_CERTS_DIR "/server-valid.pem",
                      LUMEDRA_TEST_CERTS_DIR "/server-valid.key"};

// A client as the dashboard is one: it verifies the server's certificate and
// name. After the handshake it reads the server's first byte, and with it
// TLS 1.3's session tickets, before `talk`.
void runClient(int port, const std::function<void(ClientStream&)>& talk) {
  try {
    net::io_context io;
    ssl::context tls(ssl::context::tls_client);
    tls.load_verify_file(LUMEDRA_TEST_CERTS_DIR "/test-ca.pem");
    tls.set_verify_mode(ssl::verify_peer);
    ClientStream client(io, tls);
    client.set_verify_callback(ssl::host_name_verification("localhost"));
    client.next_layer().connect({net::ip::address_v4::loopback(), static_cast<unsigned short>(port)});
    client.handshake(ssl::stream_base::client);
    char first = 0;
    net::read(client, net::buffer(&first, 1));
    talk(client);
  } catch (const std::exception& error) {
    ADD_FAILURE() << "client: " << error.what();
  }
}

class TlsStreamTest : public testing::Test {
protected:
  // A test that failed half-way leaves the client waiting: closing the
  // server's side ends its wait.
  ~TlsStreamTest() override {
    if (server_) server_->socket().close();
    endClient();
  }

  // Before what the client's `talk` refers to goes.
  void endClient() {
    if (client_.joinable()) client_.join();
  }

  // Accepts one connection of a client that runs `talk` on a thread of its
  // own, and completes the handshake; the server's socket buffer is small,
  // so that large writes wait for the client.
  void connect(std::function<void(ClientStream&)> talk) {
    tcp::acceptor acceptor(io_, {net::ip::address_v4::loopback(), 0});
    client_ = std::thread(runClient, acceptor.local_endpoint().port(), std::move(talk));
    lumedra::service::Socket socket = acceptor.accept(io_);
    socket.set_option(tcp::socket::send_buffer_size(16 * 1024));
    server_.emplace(std::move(socket), *tls_.current(0));
    ErrorCode handshake;
    server_->async_handshake([&](ErrorCode error) { handshake = error; });
    run();
    ASSERT_FALSE(handshake) << handshake.message();
    ASSERT_FALSE(write(net::buffer("!", 1))) << "the first byte";
  }

  ErrorCode write(const auto& buffers) {
    ErrorCode written;
    net::async_write(*server_, buffers, [&](ErrorCode error, std::size_t) { written = error; });
    run();
    return written;
  }

  ErrorCode read(net::mutable_buffer into) {
    ErrorCode read;
    net::async_read(*server_, into, [&](ErrorCode error, std::size_t) { read = error; });
    run();
    return read;
  }

  void run() {
    io_.run();
    io_.restart();
  }

  net::io_context io_;
  TlsContext tls_{kFiles};
  std::optional<TlsStream> server_;
  std::thread client_;
};

std::string pattern(std::size_t length) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return bytes;
}

TEST_F(TlsStreamTest, LargeMessagesPassWholeBothWaysThroughAFullSocket) {
  // Static: the client still refers to them if the test ends half-way.
  static const std::string fromClient = pattern(300 * 1024);
  static const std::string fromServer = pattern(4 * 1024 * 1024);
  connect([&](ClientStream& client) {
    net::write(client, net::buffer(fromClient));
    // The server's writes fill its socket meanwhile and must wait.
    std::this_thread::sleep_for(200ms);
    std::string received(fromServer.size(), '\0');
    net::read(client, net::buffer(received));
    EXPECT_TRUE(received == fromServer) << "the client received other bytes";
  });

  std::string received(fromClient.size(), '\0');
  ASSERT_FALSE(read(net::buffer(received)));
  EXPECT_TRUE(received == fromClient) << "the server received other bytes";
  // An HTTP head and its body: two buffers, in order.
  const std::array<net::const_buffer, 2> headAndBody{
      net::buffer(fromServer.data(), 100), net::buffer(fromServer.data() + 100, fromServer.size() - 100)};
  EXPECT_FALSE(write(headAndBody));
  endClient();
}

// A connection holds no input buffer while it waits for its peer: bytes
// that come in small records, some after a pause, still arrive whole and in
// order, before and after the server's answer.
TEST_F(TlsStreamTest, MessagesInSmallRecordsAroundPausesArriveWhole) {
  static const std::string request = pattern(5000);
  static const std::string answer = pattern(3000);
  auto sendInPieces = [](ClientStream& client) {
    for (std::size_t at = 0; at < request.size();) {
      const std::size_t piece = std::min<std::size_t>(1 + at % 37, request.size() - at);
      net::write(client, net::buffer(request.data() + at, piece));
      at += piece;
      if (at % 10 == 0) std::this_thread::sleep_for(1ms);
    }
  };
  connect([&](ClientStream& client) {
    std::this_thread::sleep_for(100ms);
    sendInPieces(client);
    std::string received(answer.size(), '\0');
    net::read(client, net::buffer(received));
    EXPECT_TRUE(received == answer) << "the client received other bytes";
    std::this_thread::sleep_for(100ms);
    sendInPieces(client);
  });

  for (int exchange = 0; exchange < 2; ++exchange) {
    std::string received(request.size(), '\0');
    ASSERT_FALSE(read(net::buffer(received)));
    EXPECT_TRUE(received == request) << "the server received other bytes, exchange " << exchange;
    if (exchange == 0) {
      ASSERT_FALSE(write(net::buffer(answer)));
    }
  }
  endClient();
}

struct EndCase {
  const char* name;
  bool closeNotify;
  ErrorCode reads;
};

class TlsStreamEndTest : public TlsStreamTest, public testing::WithParamInterface<EndCase> {};

TEST_P(TlsStreamEndTest, TheEndOfTheClientsDataSaysWhetherItSentCloseNotify) {
  const bool closeNotify = GetParam().closeNotify;
  connect([closeNotify](ClientStream& client) {
    ErrorCode answered;
    // Sends close_notify, then waits for the server's.
    if (closeNotify) client.shutdown(answered);
    EXPECT_FALSE(answered) << answered.message();
    client.next_layer().close();
  });
  char byte = 0;
  EXPECT_EQ(read(net::buffer(&byte, 1)), GetParam().reads);
  if (!closeNotify) return;
  ErrorCode shutDown;
  server_->async_shutdown([&](ErrorCode error) { shutDown = error; });
  run();
  EXPECT_FALSE(shutDown) << shutDown.message();
}

INSTANTIATE_TEST_SUITE_P(
    Clients, TlsStreamEndTest,
    testing::Values(EndCase{"CloseNotify", true, net::error::eof},
                    EndCase{"BareClose", false, ssl::error::stream_truncated}),
    [](const testing::TestParamInfo<EndCase>& tested) { return tested.param.name; });

TEST_F(TlsStreamTest, NothingIsReadOrWrittenOnceTheSocketIsClosed) {
  connect([](ClientStream&) {});
  const int closed = server_->socket().native_handle();
  server_->socket().close();
  // New sockets take the lowest free descriptor numbers: one of them, the
  // number just closed.
  std::vector<tcp::socket> others;
  while (others.size() < 8 && (others.empty() || others.back().native_handle() != closed)) {
    others.emplace_back(io_, tcp::v4());
  }
  ASSERT_EQ(others.back().native_handle(), closed);
  char byte = 0;
  EXPECT_EQ(read(net::buffer(&byte, 1)), net::error::bad_descriptor);
  EXPECT_EQ(write(net::buffer("x", 1)), net::error::bad_descriptor);
}

}  // namespace
