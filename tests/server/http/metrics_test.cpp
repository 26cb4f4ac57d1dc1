// The metrics page's numbers read back as the figures they were.

#include <http/metrics.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

using lumedra::service::Metrics;
using std::chrono::microseconds;

// The value printed after `series` on its line.
double valueOf(const std::string& page, const std::string& series) {
  // The space after the name makes the match end where the series ends, so a longer name that
  // starts the same is passed over.
  const auto at = page.find(series + ' ');
  EXPECT_NE(at, std::string::npos) << series << " in:\n" << page;
  return std::strtod(page.c_str() + at + series.size() + 1, nullptr);
}

TEST(Metrics, DurationSumsReadBackExactly) {
  Metrics metrics;
  // This is 1234567.8 seconds, eight significant digits; printed with a stream's default six it
  // would read back as 1234570.
  metrics.countRequest("consultaPuntos", 200, microseconds(1'234'567'800'000));
  metrics.countRequest("guardaMetas", 200, microseconds(100'000));
  metrics.countRequest("guardaMetas", 200, microseconds(200'000));
  const std::string page = metrics.render({});

  EXPECT_EQ(valueOf(page, R"(lumedra_request_duration_seconds_sum{action="consultaPuntos"})"),
            1234567.8);
  // In doubles 0.1 + 0.2 is not 0.3 but 0.30000000000000004, so a sum shortened to "0.3" fails
  // this exact comparison.
  EXPECT_EQ(valueOf(page, R"(lumedra_request_duration_seconds_sum{action="guardaMetas"})"),
            0.1 + 0.2);
  EXPECT_NE(page.find(R"(_bucket{action="guardaMetas",le="0.0025"} 0)"), std::string::npos)
      << page;
}

}  // namespace
