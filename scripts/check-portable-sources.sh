#!/usr/bin/env bash
# Fails when the dashboard's sources use a header or a function that exists
# on POSIX systems only: the dashboard is built for Windows too, and there
# such a use only shows when someone builds it there.
#
#   scripts/check-portable-sources.sh [FOLDER...]     (default: src)
#
# Qt and the C++ standard library cover what these would be used for
# (QProcess, QThread, QFile, std::filesystem, std::thread, <csignal>).
set -euo pipefail
cd "$(dirname "$0")/.."
folders=("$@")
[ ${#folders[@]} -gt 0 ] || folders=(src)

headers='unistd|pthread|fcntl|dlfcn|termios|poll|netdb|dirent|pwd|grp|syslog|spawn|sched|semaphore|libgen|strings|execinfo|ucontext|sys/[a-z_/]+|arpa/[a-z_]+|netinet/[a-z_]+'
functions='fork|vfork|exec[lv]p?e?|waitpid|sigaction|sigprocmask|kill|getpid|getppid|getuid|geteuid|setuid|setsid|pipe|dup2?|mkfifo|mmap|munmap|usleep|nanosleep|isatty|popen|pclose|realpath|setenv|unsetenv|strerror_r|gettimeofday|clock_gettime|readlink|symlink|pthread_[a-z_]+'
# An include of such a header, or a call of such a function that is not a
# member (object.kill(), QProcess::kill()); ::getpid() is the global one.
pattern="^\s*#\s*include\s*<($headers)\.h>|(?<![\w.>:])(?:::)?\b($functions)\s*\("

hits=$(grep -rnP --include='*.cpp' --include='*.h' --include='*.hpp' "$pattern" "${folders[@]}" \
         | grep -vP '^[^:]+:\d+:\s*(//|\*)' || true)
if [ -n "$hits" ]; then
  printf '%s\n' "$hits"
  echo "found $(printf '%s\n' "$hits" | wc -l) POSIX-only uses in ${folders[*]}:" \
       "use Qt or the standard library instead" >&2
  exit 1
fi
echo "no POSIX-only headers or calls in ${folders[*]}"
