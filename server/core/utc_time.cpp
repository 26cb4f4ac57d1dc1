#include "core/utc_time.h"

#include <cctype>
#include <ctime>

namespace lumedra::service {

std::string utcText(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() %
      1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  return std::string(text, length) + "." + std::to_string(1000 + millis).substr(1) + "Z";
}

bool isUtcText(std::string_view text) {
  // Digits where the full form has digits, its separators elsewhere.
  constexpr std::string_view kForm = "0000-00-00T00:00:00.000";
  if (!text.empty() && text.back() == 'Z') text.remove_suffix(1);
  const bool endsAtField = text.size() == 10 || text.size() == 16 || text.size() == 19 ||
                           text.size() == kForm.size();
  if (!endsAtField) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    if (kForm[i] == '0' ? !digit : text[i] != kForm[i]) return false;
  }
  return true;
}

}  // namespace lumedra::service
