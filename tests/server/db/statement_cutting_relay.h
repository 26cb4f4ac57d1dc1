#pragma once

// A loopback relay in front of the test PostgreSQL that loses a connection
// at a chosen statement: every byte passes both ways until a client sends
// that statement as a simple query (SOCI's BEGIN and COMMIT); then the
// statement goes to the server, the relay waits for the server's whole
// answer, drops it and closes the client's side. The client never learns
// what the server did, which did run the statement.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class StatementCuttingRelay {
public:
  // Relays to the server on 127.0.0.1:serverPort.
  explicit StatementCuttingRelay(int serverPort);
  ~StatementCuttingRelay();
  StatementCuttingRelay(const StatementCuttingRelay&) = delete;
  StatementCuttingRelay& operator=(const StatementCuttingRelay&) = delete;

  int port() const { return port_; }
  // The next time any connection sends `statement`, that connection is cut;
  // once only.
  void cutAtNext(const std::string& statement);
  // How many connections were cut so far.
  int cuts() const { return cuts_; }

private:
  void acceptConnections();
  void relay(int client);
  // The statement to cut at, if armed, and disarms it when `query` is it.
  bool takeCut(const std::string& query);

  const int serverPort_;
  int listener_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::string armed_;
  std::vector<int> sockets_;
  std::vector<std::thread> relays_;
  std::atomic<int> cuts_{0};
  std::thread acceptor_;
};
