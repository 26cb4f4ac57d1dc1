// The log keeps one line per request or event, whatever text it is given:
// line breaks, controls and bytes that are not UTF-8 escaped, long texts cut.

#include "scratch_folder.h"
#include "service_process.h"

#include <core/log.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using lumedra::service::logEvent;
using lumedra::service::logRequest;

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The text of an event's line, after its time stamp.
std::string textOf(const std::string& line) { return line.substr(line.find(' ') + 1); }

TEST(Log, EveryTextStaysOnItsLineAndShort) {
  struct Case {
    const char* name;
    std::string text;
    std::string logged;
  };
  const std::string a1022(1022, 'a');
  std::string letters;
  for (int i = 0; i < 3000; ++i) letters += "é";
  const Case cases[] = {
      {"line breaks, C0 controls and DEL",
       "ERROR:  relation \"puntos\" does not exist\nLINE 1: SELECT\r\x01\x7f\ttab\x1b[2J",
       R"(ERROR:  relation "puntos" does not exist\nLINE 1: SELECT\r\x01\x7F\ttab\x1B[2J)"},
      {"letters of two, three and four bytes, the first and last of each",
       "año € 😀 \u0080\u00A0\u07FF\u0800\uFFFF\U00010000\U0010FFFF",
       // U+0080 is a C1 control; U+00A0, the first letter after them, is kept.
       "año € 😀 \\u0080\u00A0\u07FF\u0800\uFFFF\U00010000\U0010FFFF"},
      {"C1 controls", "a\xC2\x85" "b\xC2\x9B" "c\xC2\x9F" "d",
       R"(a\u0085b\u009Bc\u009Fd)"},
      {"line and paragraph separators", "a\u2028b\u2029c\u2027d\u202Ae",
       "a\\u2028b\\u2029c\u2027d\u202Ae"},
      {"bytes that begin no letter", "a\x80" "b\xBF" "c\xC0" "d\xC1" "e\xF5" "f\xFF",
       R"(a\x80b\xBFc\xC0d\xC1e\xF5f\xFF)"},
      {"overlong forms", "/\xC0\xAF" "/\xE0\x80\xAF" "/\xF0\x80\x80\xAF" "/\xE0\x9F\xBF",
       R"(/\xC0\xAF/\xE0\x80\xAF/\xF0\x80\x80\xAF/\xE0\x9F\xBF)"},
      {"surrogates and code points above U+10FFFF", "\xED\xA0\x80" "-\xED\xBF\xBF" "-\xF4\x90\x80\x80",
       R"(\xED\xA0\x80-\xED\xBF\xBF-\xF4\x90\x80\x80)"},
      {"sequences cut short, at the end too", "\xE2\x82" "é\xF0\x9F\x98" " \xE2\x82",
       "\\xE2\\x82é\\xF0\\x9F\\x98 \\xE2\\x82"},
      {"a long text, cut between letters", letters,
       letters.substr(0, 1024) + "…(cut, 6000 bytes in all)"},
      {"cut after an escape, never inside it", a1022 + "\xC2\x85" + "tail",
       a1022 + "\\u0085…(cut, 1028 bytes in all)"},
      {"cut after a letter, never inside it", a1022 + "a€tail",
       a1022 + "a€…(cut, 1030 bytes in all)"},
  };

  ScratchFolder folder;
  const auto file = folder.path() / "service.log";
  lumedra::service::openLogFile(file);
  for (const Case& c : cases) logEvent(c.text);
  logRequest("10.0.0.1\n2026-01-01T00:00:00.000Z 10.0.0.2", "consultaPuntos", 200, 1500us);
  // Events follow the request lines written before them.
  logEvent("last");

  const std::vector<std::string> lines = linesOf(testing_support::fileText(file));
  const std::size_t events = std::size(cases);
  ASSERT_EQ(lines.size(), events + 2) << testing_support::fileText(file);
  for (std::size_t i = 0; i < events; ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(textOf(lines[i]), cases[i].logged);
  }
  EXPECT_EQ(textOf(lines[events]),
            R"(10.0.0.1\n2026-01-01T00:00:00.000Z 10.0.0.2 consultaPuntos 200 1.500ms)");
  EXPECT_EQ(textOf(lines[events + 1]), "last");
}

// Under systemd the journal is standard error, named by JOURNAL_STREAM: events
// reach it as well as the file, request lines the file only. A variable that
// names another stream (inherited by a process whose standard error went
// elsewhere) or none sends nothing there.
TEST(Log, EventsReachTheJournalOnlyWhenStandardErrorIsIt) {
  struct Case {
    const char* name;
    bool journalIsStandardError;
    std::string variable;
  };
  const Case cases[] = {
      {"standard error is the journal", true, ""},
      {"the journal is another stream", false, "1:1"},
      {"no journal", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    const auto file = folder.path() / "service.log";
    testing::internal::CaptureStderr();
    struct stat error {};
    ASSERT_EQ(fstat(STDERR_FILENO, &error), 0);
    const std::string variable = c.journalIsStandardError
                                     ? std::to_string(error.st_dev) + ":" + std::to_string(error.st_ino)
                                     : c.variable;
    if (variable.empty()) {
      unsetenv("JOURNAL_STREAM");
    } else {
      setenv("JOURNAL_STREAM", variable.c_str(), 1);
    }
    lumedra::service::openLogFile(file);
    logRequest("127.0.0.1", "consultaPuntos", 200, 900us);
    logEvent("stopping on SIGTERM");
    const std::string journal = testing::internal::GetCapturedStderr();
    unsetenv("JOURNAL_STREAM");

    EXPECT_EQ(journal, c.journalIsStandardError ? "stopping on SIGTERM\n" : "");
    const std::vector<std::string> lines = linesOf(testing_support::fileText(file));
    ASSERT_EQ(lines.size(), 2u) << testing_support::fileText(file);
    EXPECT_NE(lines[0].find(" consultaPuntos 200 "), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(" stopping on SIGTERM"), std::string::npos) << lines[1];
  }
}

}  // namespace
