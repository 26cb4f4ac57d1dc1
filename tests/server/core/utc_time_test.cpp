// UTC times: the record's fixed-width text, and the times a person gives on
// the command line in ISO 8601, read to the millisecond or refused.

#include <core/utc_time.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using lumedra::service::parseTime;
using lumedra::service::utcText;

// text is parsed and written again by utcText, so read also shows the change to UTC: 05:53 at
// +05:30 becomes 00:23Z.
struct ParseCase {
  const char* text;
  const char* read;  // as the record writes it; nullptr: refused
};

// The accepted rows go to the edges: up to nine decimals, the years 0000 and 9999, a time before
// 1970, and carries that move the date, as 23:59:59.9999 rounding up into the next day. The range
// is judged after the change to UTC: 9999-12-31T23:59-01:00 is 00:59Z in the year 10000 and is
// refused.
TEST(UtcTime, ReadsEveryIsoFormToTheMillisecondAndRefusesTheRest) {
  const std::vector<ParseCase> cases = {
      {"2026-12-18", "2026-12-18T00:00:00.000Z"},
      {"2026-12-18Z", "2026-12-18T00:00:00.000Z"},
      {"2026-12-18T06:23", "2026-12-18T06:23:00.000Z"},
      {"2026-12-18T06:23Z", "2026-12-18T06:23:00.000Z"},
      {"2026-12-18T06:23:20", "2026-12-18T06:23:20.000Z"},
      {"2026-12-18T06:23:20Z", "2026-12-18T06:23:20.000Z"},
      {"2026-12-18T06:23:20.3Z", "2026-12-18T06:23:20.300Z"},
      {"2026-12-18T06:23:20.364Z", "2026-12-18T06:23:20.364Z"},
      // Past the millisecond: rounded up, to the first record time at or after it.
      {"2026-12-18T06:23:20.3641Z", "2026-12-18T06:23:20.365Z"},
      {"2026-12-18T06:23:20.364000001Z", "2026-12-18T06:23:20.365Z"},
      {"2026-12-18T23:59:59.9999Z", "2026-12-19T00:00:00.000Z"},
      {"2026-12-18T08:23:20.364+02:00", "2026-12-18T06:23:20.364Z"},
      {"2026-12-18T00:23:20-0600", "2026-12-18T06:23:20.000Z"},
      {"2026-12-18T05:53+05:30", "2026-12-18T00:23:00.000Z"},
      {"2026-12-18T01:00+01:00", "2026-12-18T00:00:00.000Z"},
      {"2026-12-31T23:00-01:00", "2027-01-01T00:00:00.000Z"},
      {"2024-02-29", "2024-02-29T00:00:00.000Z"},
      {"1969-12-31T23:59:59.999Z", "1969-12-31T23:59:59.999Z"},
      {"0000-01-01", "0000-01-01T00:00:00.000Z"},
      {"9999-12-31T23:59:59.999Z", "9999-12-31T23:59:59.999Z"},
      {"2026-99-99", nullptr},
      {"2026-02-29", nullptr},
      {"2026-04-31", nullptr},
      {"2026-00-10", nullptr},
      {"2026-12-00", nullptr},
      {"2026-12-18T24:00", nullptr},
      {"2026-12-18T06:60", nullptr},
      {"2026-12-18T06:23:60", nullptr},
      {"2026-12-18T06:23:20.", nullptr},
      {"2026-12-18T06:23:20.1234567891", nullptr},
      {"2026-12-18T06:23:20+24:00", nullptr},
      {"2026-12-18T06:23:20+02:60", nullptr},
      {"2026-12-18T06:23:20+02", nullptr},
      {"2026-12-18T06:23:20+02:0", nullptr},
      {"2026-12-18T06:23:20ZZ", nullptr},
      {"2026-12-18T06:23:20 ", nullptr},
      {"2026-12-18T", nullptr},
      {"2026-12-18T6:23", nullptr},
      {"2026-12-18 06:23", nullptr},
      {"26-12-18", nullptr},
      {"2026/12/18", nullptr},
      {"+2026-12-18", nullptr},
      {"9999-12-31T23:59-01:00", nullptr},  // past the year 9999 in UTC
      {"yesterday", nullptr},
      {"", nullptr},
  };
  for (const ParseCase& given : cases) {
    const auto time = parseTime(given.text);
    if (given.read == nullptr) {
      // The message is built only on failure, when time holds a value, so a refused row never
      // dereferences an empty one.
      EXPECT_FALSE(time) << given.text << " read as " << utcText(*time);
    } else if (!time) {
      // Records the failure without leaving the test, so that the remaining rows are still tried.
      ADD_FAILURE() << given.text << " refused";
    } else {
      EXPECT_EQ(utcText(*time), given.read) << given.text;
    }
  }
}

// Every text here has 24 characters, with years, months and milliseconds padded by zeros (0999,
// 05, .010). With one width, comparing texts as strings gives the same order as comparing the
// times.
TEST(UtcTime, TheRecordsTextIsAlwaysAsWide) {
  for (const char* text : {"0001-01-01T00:00:00.000Z", "0999-05-06T07:08:09.010Z",
                           "2026-12-18T06:23:20.364Z", "9999-12-31T23:59:59.999Z"}) {
    const auto time = parseTime(text);
    // Must hold before the next line dereferences the time; it ends the test on the first text
    // refused.
    ASSERT_TRUE(time) << text;
    EXPECT_EQ(utcText(*time), text);
  }
}

}  // namespace
