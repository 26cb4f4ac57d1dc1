// Boost's assertions in builds with assertions on (tests, fuzzing), routed
// here by BOOST_ENABLE_ASSERT_DEBUG_HANDLER; release builds have none.
//
// Beast's request parser in Boost 1.74 asserts that a last chunk read again
// has at least 5 bytes, but a client that sends "0\r\n" and then its final
// "\r\n" in two pieces gives it 4. The code after the assertion reads such
// pieces correctly (Beast dropped the assertion in 2024, boostorg/beast#2861),
// so that one assertion must not end the service; every other one does.

#include <boost/assert.hpp>
#include <boost/version.hpp>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

bool isBeastsShortLastChunkAssertion(std::string_view expression, std::string_view file) {
#if BOOST_VERSION < 108600
  return expression == "n >= 5" && file.ends_with("boost/beast/http/impl/basic_parser.ipp");
#else
  (void)expression;
  (void)file;
  return false;
#endif
}

[[noreturn]] void fail(const char* expression, const char* message, const char* function,
                       const char* file, long line) {
  std::fprintf(stderr, "%s:%ld: %s: Assertion `%s' failed.%s%s\n", file, line, function,
               expression, message ? " " : "", message ? message : "");
  std::abort();
}

}  // namespace

namespace boost {

void assertion_failed(const char* expression, const char* function, const char* file, long line) {
  if (isBeastsShortLastChunkAssertion(expression, file)) return;
  fail(expression, nullptr, function, file, line);
}

void assertion_failed_msg(const char* expression, const char* message, const char* function,
                          const char* file, long line) {
  fail(expression, message, function, file, line);
}

}  // namespace boost
