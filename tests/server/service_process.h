#pragma once

// The real lumedra-service executable as a child process, its standard
// output and error appended to a log file. Stopped with SIGTERM when the
// object goes, also when a test fails.

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace testing_support {

// Another user to run the executable as (the test must be root): what it may
// read and write is then that user's.
struct ProcessUser {
  uid_t uid;
  gid_t gid;
};

// nobody: a user that owns no file of the test's.
inline constexpr ProcessUser kUnprivileged{65534, 65534};

class ServiceProcess {
public:
  ServiceProcess(const std::vector<std::string>& arguments, const std::filesystem::path& log,
                 std::optional<ProcessUser> user = std::nullopt);
  // lumedra-service --config CONFIG --demo
  ServiceProcess(const std::filesystem::path& config, const std::filesystem::path& log);
  ~ServiceProcess();

  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  // Waits until the service answers the probe; false when it exited instead.
  bool waitUntilServing(int port);
  void signal(int number) const;
  // Stops the process (SIGSTOP) and waits until every thread of it has
  // stopped; the kernel stops them some time after kill(2) returns.
  void freeze() const;
  // Sends the signal and waits for the end.
  void kill(int number);
  // The exit status, or nullopt when the process did not end in time or
  // ended by a signal.
  std::optional<int> waitForExit(std::chrono::seconds patience);
  pid_t pid() const { return pid_; }
  // Resident memory in KiB, from /proc: now ("VmRSS") or at its peak ("VmHWM").
  long memoryKib(const std::string& field) const;

private:
  pid_t pid_ = -1;
};

// The configuration the process tests start from: the port, the test
// certificates, two I/O threads and one SQLite database, "service.db",
// beside the configuration file.
nlohmann::json serviceConfig(int port);

// A port nobody listens on right now, for the child to bind.
int freePort();

struct AdminReply {
  unsigned status;
  std::string body;
};

// GET over plain HTTP on 127.0.0.1, as the admin port serves it.
AdminReply getAdmin(int port, const std::string& path);

// Runs a one-off command of the executable (import, goal-changes, backup,
// --check) to its end; its exit status (-1 when it did not end by itself
// within a minute) and what it printed, which also goes to `output`.
struct CommandResult {
  int status;
  std::string printed;
};
CommandResult runCommand(const std::vector<std::string>& arguments,
                         const std::filesystem::path& output,
                         std::optional<ProcessUser> user = std::nullopt);

// How often `part` stands in `text`.
std::size_t occurrences(const std::string& text, const std::string& part);

// The whole text of a file, byte for byte; empty when it cannot be read.
std::string fileText(const std::filesystem::path& file);

// Waits until the file holds the text; false after the patience.
bool waitForText(const std::filesystem::path& file, const std::string& text,
                 std::chrono::seconds patience);

}  // namespace testing_support
