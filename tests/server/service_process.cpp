/*
 * Starts the service executable as a child with fork and fexecve, then polls, signals and reaps
 * it. The methods share pid_: it stays positive until a wait has collected the child and is then
 * -1, so no later signal can reach another process that was given the same number.
 * waitUntilServing, waitForExit and kill are the ones that reap. The free functions build on this:
 * runCommand starts a process, waits for it and returns what its log holds, and the text helpers
 * read such logs.
 */
#include "service_process.h"

#include "https_client.h"
#include "loopback_listener.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace testing_support {
namespace {

// The db_host is the database key that serviceConfig writes, so the probe asks for a database the
// service knows.
const std::string kProbe = R"({"db_host":"localhost,1433","action":""})";

}  // namespace

ServiceProcess::ServiceProcess(const std::vector<std::string>& arguments,
                               const std::filesystem::path& log,
                               std::optional<ProcessUser> user) {
  // The pointers borrow the strings in `arguments`, which outlive the exec. The list is built
  // before the fork, so the child does not have to allocate memory.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(LUMEDRA_SERVICE_EXECUTABLE));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // Opened while still root: the checkout may lie in a folder that another
  // user cannot enter (a clone in a mkdtemp folder is 0700).
  const int executable = ::open(LUMEDRA_SERVICE_EXECUTABLE, O_RDONLY | O_CLOEXEC);
  pid_ = ::fork();
  // The child leaves this block only by exec or _exit. Status 126 means that the user could not be
  // changed, 127 that the executable could not be run; waitForExit reports them like any other
  // status. _exit skips the exit handlers and buffered output copied from the test process.
  if (pid_ == 0) {
    // Opened before the user changes, so the child can write the log even where that user could
    // not open it. O_APPEND keeps what an earlier process wrote to the same file.
    const int logFile = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ::dup2(logFile, STDOUT_FILENO);
    ::dup2(logFile, STDERR_FILENO);
    // Groups first: they can be dropped only while still root.
    if (user && (::setgroups(0, nullptr) != 0 || ::setgid(user->gid) != 0 ||
                 ::setuid(user->uid) != 0)) {
      ::_exit(126);
    }
    ::fexecve(executable, argv.data(), environ);
    ::_exit(127);
  }
  ::close(executable);
}

ServiceProcess::ServiceProcess(const std::filesystem::path& config,
                               const std::filesystem::path& log)
    : ServiceProcess(std::vector<std::string>{"--config", config.string(), "--demo"}, log) {}

ServiceProcess::~ServiceProcess() {
  // Returns only after the child is reaped, so a folder destroyed after this object is no longer
  // in use by that process.
  if (pid_ > 0) kill(SIGTERM);
}

bool ServiceProcess::waitUntilServing(int port) {
  // The sleeps alone add up to 600 * 50 ms = 30 s; the time the posts take comes on top.
  for (int attempt = 0; attempt < 600; ++attempt) {
    if (post(port, kProbe).status == 200) return true;
    // With WNOHANG the result is 0 while the child runs and its pid once it has ended. That call
    // also reaps it, so the pid must be forgotten here.
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The process still runs and pid_ is kept, so the destructor stops it.
  return false;
}

// Once the process has ended pid_ is -1, which kill(2) takes for every
// process this user may signal.
void ServiceProcess::signal(int number) const {
  if (pid_ > 0) ::kill(pid_, number);
}

void ServiceProcess::freeze() const {
  signal(SIGSTOP);
  const std::filesystem::path threads = "/proc/" + std::to_string(pid_) + "/task";
  const auto stopped = [](const std::filesystem::path& thread) {
    // The state follows the name in parentheses, which may hold spaces.
    const std::string stat = fileText(thread / "stat");
    // The last parenthesis counts, because the name may hold some itself: in "42 (a) b) T 1" the
    // match starts at index 8 and reads ") T", while the first one would give ") b".
    const auto nameEnd = stat.rfind(')');
    return nameEnd != std::string::npos && stat.compare(nameEnd, 3, ") T") == 0;
  };
  // Each round lists the threads anew, so one that started before the stop took effect is checked
  // too. The sleep is the loop's step and also runs after the round that succeeds.
  for (bool all = false; !all; std::this_thread::sleep_for(std::chrono::milliseconds(1))) {
    all = std::ranges::all_of(std::filesystem::directory_iterator(threads),
                              [&](const auto& thread) { return stopped(thread.path()); });
  }
}

// The wait has no time limit, so `number` has to be a signal that ends the process.
void ServiceProcess::kill(int number) {
  if (pid_ <= 0) return;
  ::kill(pid_, number);
  // A frozen process takes the signal only once it runs again.
  ::kill(pid_, SIGCONT);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::optional<int> ServiceProcess::waitForExit(std::chrono::seconds patience) {
  const auto giveUp = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < giveUp) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // Reaped, whether it exited or was ended by a signal. After a timeout pid_ stays positive
      // instead, which tells the two nullopt cases apart.
      pid_ = -1;
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

long ServiceProcess::memoryKib(const std::string& field) const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The colon makes the whole field name match. For "VmRSS:   5120 kB" the text after index 5 is
    // parsed: stol skips the blanks and stops at the unit, giving 5120. The result is -1 when the
    // file or the field is missing.
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

nlohmann::json serviceConfig(int port) {
  const std::string certs = LUMEDRA_TEST_CERTS_DIR;
  // The doubled braces matter: {{"sqlite", "service.db"}} becomes an object with one key, while a
  // single pair would become an array of two strings.
  return {{"ports", {port}},
          {"certificate", certs + "/server-valid.pem"},
          {"private_key", certs + "/server-valid.key"},
          {"threads", 2},
          {"databases", {{"localhost,1433", {{"sqlite", "service.db"}}}}}};
}

int freePort() {
  // Closed so that the child can bind the port; nothing holds it from here on.
  const LoopbackListener probe = listenOnLoopback();
  ::close(probe.socket);
  return probe.port;
}

CommandResult runCommand(const std::vector<std::string>& arguments,
                         const std::filesystem::path& output, std::optional<ProcessUser> user) {
  // The process appends to its log, so text from an earlier run would otherwise be returned as
  // printed by this one.
  std::filesystem::remove(output);
  ServiceProcess run(arguments, output, user);
  const auto status = run.waitForExit(std::chrono::seconds(60));
  // The file is read before `run` is destroyed: after a timeout this is the output so far, and the
  // destructor then stops the process.
  return {status.value_or(-1), fileText(output)};
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  // Moves on by one character, so overlapping matches count: "aa" stands twice in "aaa".
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::string fileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool waitForText(const std::filesystem::path& file, const std::string& text,
                 std::chrono::seconds patience) {
  const auto giveUp = std::chrono::steady_clock::now() + patience;
  // The file is read before the clock is checked, so text already there is found even with zero
  // patience.
  while (fileText(file).find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

AdminReply getAdmin(int port, const std::string& path) {
  namespace http = boost::beast::http;
  boost::asio::io_context io;
  boost::beast::tcp_stream stream(io);
  stream.expires_after(std::chrono::seconds(30));
  stream.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"),
                                                static_cast<unsigned short>(port)));
  // 11 is Beast's notation for HTTP/1.1. A failed connect, write or read throws, while an error
  // status such as 404 is returned like any other.
  http::request<http::empty_body> request(http::verb::get, path, 11);
  request.set(http::field::host, "localhost");
  http::write(stream, request);
  boost::beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(stream, buffer, response);
  return {response.result_int(), response.body()};
}

}  // namespace testing_support
