#include "statement_cutting_relay.h"

#include "loopback_listener.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace {

// The protocol's first messages carry no type byte: a startup packet, or
// before it a request for SSL or GSS encryption, which the server answers
// with one byte and the client follows with its startup packet.
constexpr std::uint32_t kSslRequest = 80877103;
constexpr std::uint32_t kGssRequest = 80877104;

std::uint32_t bigEndian32(std::string_view bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[i]);
  return value;
}

bool sendAll(int socket, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Appends what the socket has; false at its end or on an error.
bool receiveInto(int socket, std::string& buffer) {
  char chunk[16384];
  const ssize_t received = ::recv(socket, chunk, sizeof chunk, 0);
  if (received <= 0) return false;
  buffer.append(chunk, static_cast<std::size_t>(received));
  return true;
}

int connectToLoopback(int port) {
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(socket);
    return -1;
  }
  return socket;
}

struct Message {
  char type;  // '\0' for the untyped first messages
  std::string_view bytes;
  std::string_view body;
};

// The first whole message at the front of the buffer, if there is one.
std::optional<Message> frontMessage(std::string_view buffer, bool typed) {
  const std::size_t header = typed ? 5 : 4;
  if (buffer.size() < header) return std::nullopt;
  const std::size_t size = (typed ? 1 : 0) + bigEndian32(buffer.substr(header - 4));
  // An untyped message holds at least its length and a code.
  if (size < (typed ? header : 8) || buffer.size() < size) return std::nullopt;
  return Message{typed ? buffer[0] : '\0', buffer.substr(0, size),
                 buffer.substr(header, size - header)};
}

// Reads the server's messages up to ReadyForQuery ('Z'), the end of its
// answer to a simple query.
void awaitReadyForQuery(int server) {
  std::string answer;
  for (;;) {
    while (const std::optional<Message> message = frontMessage(answer, true)) {
      if (message->type == 'Z') return;
      answer.erase(0, message->bytes.size());
    }
    if (!receiveInto(server, answer)) return;
  }
}

}  // namespace

StatementCuttingRelay::StatementCuttingRelay(int serverPort) : serverPort_(serverPort) {
  const testing_support::LoopbackListener listening = testing_support::listenOnLoopback();
  listener_ = listening.socket;
  port_ = listening.port;
  acceptor_ = std::thread([this] { acceptConnections(); });
}

StatementCuttingRelay::~StatementCuttingRelay() {
  ::shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  {
    const std::lock_guard lock(mutex_);
    for (const int socket : sockets_) ::shutdown(socket, SHUT_RDWR);
  }
  for (std::thread& relay : relays_) relay.join();
  for (const int socket : sockets_) ::close(socket);
  ::close(listener_);
}

void StatementCuttingRelay::cutAtNext(const std::string& statement) {
  const std::lock_guard lock(mutex_);
  armed_ = statement;
}

bool StatementCuttingRelay::takeCut(const std::string& query) {
  const std::lock_guard lock(mutex_);
  if (armed_.empty() || query != armed_) return false;
  armed_.clear();
  return true;
}

void StatementCuttingRelay::acceptConnections() {
  for (;;) {
    const int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0) return;
    const std::lock_guard lock(mutex_);
    sockets_.push_back(client);
    relays_.emplace_back([this, client] { relay(client); });
  }
}

void StatementCuttingRelay::relay(int client) {
  const int server = connectToLoopback(serverPort_);
  if (server < 0) {
    ::shutdown(client, SHUT_RDWR);
    return;
  }
  {
    const std::lock_guard lock(mutex_);
    sockets_.push_back(server);
  }
  std::string fromClient;
  bool typed = false;
  pollfd sockets[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
  for (;;) {
    if (::poll(sockets, 2, -1) < 0) break;
    if (sockets[1].revents != 0) {
      std::string answer;
      if (!receiveInto(server, answer) || !sendAll(client, answer)) break;
    }
    if (sockets[0].revents == 0) continue;
    if (!receiveInto(client, fromClient)) break;
    bool cut = false;
    while (const std::optional<Message> message = frontMessage(fromClient, typed)) {
      if (!sendAll(server, message->bytes)) break;
      if (!typed) {
        const std::uint32_t code = bigEndian32(message->body);
        typed = code != kSslRequest && code != kGssRequest;
      }
      // A simple query's body is its text and a NUL.
      cut = message->type == 'Q' && takeCut(std::string(message->body.substr(
                                        0, message->body.size() - 1)));
      fromClient.erase(0, message->bytes.size());
      if (cut) break;
    }
    if (cut) {
      awaitReadyForQuery(server);
      ++cuts_;
      break;
    }
  }
  ::shutdown(client, SHUT_RDWR);
  ::shutdown(server, SHUT_RDWR);
}
