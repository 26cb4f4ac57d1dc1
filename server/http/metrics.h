#pragma once

// The service's figures for the metrics page, in the Prometheus text format.
// Thread-safe.

#include "db/database_stats.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace lumedra::service {

class Metrics {
public:
  void countRequest(const std::string& action, int status, std::chrono::microseconds duration);
  void connectionOpened() { ++openConnections_; }
  void connectionClosed() { --openConnections_; }
  void connectionRefused() { ++refusedConnections_; }
  // A save refused for its network or its certificate (SavePermission).
  void saveRefused(const std::string& reason);
  std::int64_t openConnections() const { return openConnections_; }

  std::string render(const std::vector<DatabaseStats>& databases) const;

private:
  // Upper bounds in seconds of the latency histogram's buckets.
  static constexpr std::array<double, 12> kBuckets = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                      0.1,   0.25,   0.5,   1,    2.5,   5};
  struct Latency {
    std::array<std::uint64_t, kBuckets.size()> buckets{};
    std::uint64_t count = 0;
    double sumSeconds = 0;
  };

  std::string renderRequests() const;

  mutable std::mutex mutex_;
  std::map<std::pair<std::string, int>, std::uint64_t> requests_;
  std::map<std::string, Latency> latency_;
  std::atomic<std::int64_t> openConnections_{0};
  std::atomic<std::uint64_t> refusedConnections_{0};
  std::atomic<std::uint64_t> savesRefusedForNetwork_{0};
  std::atomic<std::uint64_t> savesRefusedForCertificate_{0};
};

}  // namespace lumedra::service
