#include "http/https_service.h"

#include "actions/request_handler.h"
#include "http/request_log.h"

#include <backend/protocol.h>

#include <httplib.h>
#include <sys/socket.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <stdexcept>

namespace lumedra::service {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kKeepAliveRequests = 100000;
constexpr time_t kKeepAliveSeconds = 5;
constexpr time_t kSocketTimeoutSeconds = 10;

// The request on a worker thread: httplib runs routing, handler and logger of
// one request on the same thread, one request after the other.
struct RequestTrace {
  std::optional<Clock::time_point> start;
  std::string action = "-";
};
thread_local RequestTrace currentRequest;

void traceStart(const httplib::Request&, httplib::Response&) {
  currentRequest = RequestTrace{Clock::now(), "-"};
}

void logFinished(const httplib::Request& request, const httplib::Response& response) {
  const auto duration = currentRequest.start
                            ? std::chrono::duration_cast<std::chrono::microseconds>(
                                  Clock::now() - *currentRequest.start)
                            : std::chrono::microseconds::zero();
  logRequest(request.remote_addr, currentRequest.action, response.status, duration);
  currentRequest = RequestTrace{};
}

// Errors raised by httplib itself (unknown path, body too large, bad request
// line) get the same JSON body as ours.
void fillErrorBody(const httplib::Request&, httplib::Response& response) {
  if (!response.body.empty()) return;
  const std::string message = response.status == 413
                                  ? "request body larger than " + std::to_string(kMaxBodyBytes) +
                                        " bytes"
                                  : "no such resource";
  response.set_content(errorBody(message), std::string(protocol::kContentType));
}

// httplib listens with a backlog of 5, which drops connections under a burst of
// new ones; listening again on the bound socket raises it.
void widenBacklog(int socket) { ::listen(socket, SOMAXCONN); }

}  // namespace

HttpsService::HttpsService(TlsFiles tls, const Databases& databases, std::size_t threadsPerPort)
    : tls_(std::move(tls)), databases_(databases), threadsPerPort_(threadsPerPort) {}

HttpsService::~HttpsService() { stop(); }

std::unique_ptr<httplib::SSLServer> HttpsService::makeServer() const {
  auto server = std::make_unique<httplib::SSLServer>(tls_.certificate.c_str(),
                                                     tls_.privateKey.c_str());
  if (!server->is_valid()) {
    throw std::runtime_error("cannot load the certificate " + tls_.certificate.string() +
                             " or its key " + tls_.privateKey.string());
  }
  const std::size_t threads = threadsPerPort_;
  server->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  // httplib writes the head and the body apart: without this Nagle holds the body
  // back for the peer's delayed ACK, some 40 ms per keep-alive request.
  server->set_tcp_nodelay(true);
  server->set_keep_alive_max_count(kKeepAliveRequests);
  server->set_keep_alive_timeout(kKeepAliveSeconds);
  server->set_read_timeout(kSocketTimeoutSeconds);
  server->set_write_timeout(kSocketTimeoutSeconds);
  server->set_payload_max_length(kMaxBodyBytes);
  server->set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
    traceStart(request, response);
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server->set_error_handler(fillErrorBody);
  server->set_logger(logFinished);
  const auto serve = [this](const httplib::Request& request, httplib::Response& response) {
    Answer answer = handleRequest(request.body, databases_);
    currentRequest.action = std::move(answer.action);
    response.status = answer.status;
    response.set_content(std::move(answer.body), std::string(protocol::kContentType));
  };
  server->Post(std::string(protocol::kPublicPath), serve);
  server->Post(std::string(protocol::kLocalPath), serve);
  return server;
}

int HttpsService::bind(const std::string& address, int port) {
  auto server = makeServer();
  int listeningSocket = -1;
  server->set_socket_options([&listeningSocket](int socket) {
    int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listeningSocket = socket;
  });
  const int bound = port == 0 ? server->bind_to_any_port(address)
                              : (server->bind_to_port(address, port) ? port : -1);
  if (bound < 0) {
    throw std::runtime_error("cannot listen on " + address + ":" + std::to_string(port));
  }
  widenBacklog(listeningSocket);
  servers_.push_back(std::move(server));
  return bound;
}

void HttpsService::start() {
  // A client that closes its connection while we write must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  for (const auto& server : servers_) {
    listeners_.emplace_back([raw = server.get()] { raw->listen_after_bind(); });
  }
  // stop() only reaches a server that runs: wait for every one to get there.
  for (const auto& server : servers_) {
    while (!server->is_running()) std::this_thread::yield();
  }
}

void HttpsService::stop() {
  for (const auto& server : servers_) server->stop();
  for (std::thread& listener : listeners_) listener.join();
  listeners_.clear();
}

}  // namespace lumedra::service
