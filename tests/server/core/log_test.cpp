// The log keeps one line per request or event, whatever text it is given:
// line breaks and control characters escaped, long texts cut.

#include "scratch_folder.h"
#include "service_process.h"

#include <core/log.h>

#include <gtest/gtest.h>

#include <cstdlib>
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

bool validUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t j = 1; j < length; ++j) {
      if ((static_cast<unsigned char>(text[i + j]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

TEST(Log, EveryTextStaysOnItsLineAndShort) {
  ScratchFolder folder;
  const auto file = folder.path() / "service.log";
  lumedra::service::openLogFile(file);

  logEvent("ERROR:  relation \"puntos\" does not exist\nLINE 1: SELECT\r\x01\x7f\ttab");
  logRequest("10.0.0.1\n2026-01-01T00:00:00.000Z 10.0.0.2", "consultaPuntos", 200, 1500us);
  std::string longText;
  for (int i = 0; i < 3000; ++i) longText += "é";
  logEvent(longText);
  // Events follow the request lines written before them.
  logEvent("last");

  const std::vector<std::string> lines = linesOf(testing_support::fileText(file));
  ASSERT_EQ(lines.size(), 4u) << testing_support::fileText(file);
  EXPECT_NE(lines[0].find(R"(does not exist\nLINE 1: SELECT\r\x01\x7F\ttab)"), std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find(R"( 10.0.0.1\n2026-01-01T00:00:00.000Z 10.0.0.2 consultaPuntos 200 1.500ms)"),
            std::string::npos)
      << lines[1];
  EXPECT_LT(lines[2].size(), 1200u);
  EXPECT_NE(lines[2].find("(cut, 6000 bytes in all)"), std::string::npos) << lines[2];
  EXPECT_TRUE(validUtf8(lines[2])) << "cut inside a letter";
  EXPECT_NE(lines[3].find(" last"), std::string::npos);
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
