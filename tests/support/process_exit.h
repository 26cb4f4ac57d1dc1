#pragma once

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

namespace test_process {

// Ends a test program with `status` once its objects are gone.
//
// On Windows the process ends without unloading its DLLs. A program built with
// MinGW's winpthreads can otherwise hang for good in that unload: a thread that
// the end of the process stopped may still hold winpthreads' lock on thread-
// specific keys, and libstdc++'s unload waits for that lock in
// pthread_key_delete. Under Wine this happens to every suite that used the
// network; the dashboard itself ends through its window and is checked to end.
[[noreturn]] inline void end(int status) {
  std::fflush(nullptr);
#ifdef _WIN32
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
#endif
  std::exit(status);
}

}  // namespace test_process

// QTEST_GUILESS_MAIN, ending through test_process::end().
#define LUMEDRA_TEST_GUILESS_MAIN(TestObject)            \
  int main(int argc, char* argv[]) {                     \
    int status = 0;                                      \
    {                                                    \
      QCoreApplication app(argc, argv);                  \
      TestObject test;                                   \
      QTEST_SET_MAIN_SOURCE_PATH                         \
      status = QTest::qExec(&test, argc, argv);          \
    }                                                    \
    test_process::end(status);                           \
  }
