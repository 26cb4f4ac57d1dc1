// Input of the portable_sources_check_finds test: nine lines with POSIX-only
// uses that the check must report, and look-alikes that it must not. Never compiled.
#include <unistd.h>
#include <sys/socket.h>
# include <pthread.h>
#include <netinet/in.h>
#include <csignal>
#include <QProcess>

void posixOnly() {
  const pid_t child = fork();
  ::kill(child, SIGTERM);
  pthread_create(nullptr, nullptr, nullptr, nullptr);
  usleep(10);
  if (isatty(1)) setenv("A", "b", 1);
}

void lookAlikes(QProcess& process, QProcess* other) {
  process.kill();
  other->kill();
  QProcess::startDetached("x");
  std::signal(SIGTERM, SIG_DFL);
  // fork() in a comment is no call
  const int killCount = 0;
  (void)killCount;
}
