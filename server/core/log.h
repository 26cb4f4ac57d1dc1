#pragma once

// One line per request, on standard error or in the log file: time (UTC),
// client address, action, status, duration. Never bodies, never secrets.
// Request lines reach the file in batches, at most about 10 ms after their
// answers; events at once.

#include <chrono>
#include <filesystem>
#include <string_view>

namespace lumedra::service {

// Writes to the file from here on, appending; reopenLogFile opens the same
// path again, after the file was moved away for rotation. Throw
// std::runtime_error with the system's reason when the file cannot be opened;
// the old target is kept then.
void openLogFile(const std::filesystem::path& file);
void reopenLogFile();

void logRequest(std::string_view client, std::string_view action, int status,
                std::chrono::microseconds duration);

// Service events outside requests (start, stop, seeding, causes of failures),
// with the same time stamp. With a log file they also go to standard error
// when that is systemd's journal (JOURNAL_STREAM), without the stamp.
void logEvent(std::string_view text);

}  // namespace lumedra::service
