/*
 * Gathers counts as requests and connections come and go, and writes them out as text when asked.
 * countRequest() fills two maps under the mutex, which renderRequests() takes again to read them;
 * the connection and refusal counts are atomics and need no lock. render() puts these parts
 * together with the database figures its caller passes in, so a page is not a snapshot of one
 * instant.
 */
#include "http/metrics.h"

#include <charconv>
#include <sstream>
#include <system_error>

namespace lumedra::service {
namespace {

// Label values are ours or configured names; still, quotes and backslashes
// must not break the line.
std::string label(const std::string& value) {
  std::string escaped;
  for (const char c : value) {
    if (c == '"' || c == '\\') escaped += '\\';
    // A raw newline would end the sample early, so it is written as a backslash and an n.
    if (c == '\n') {
      escaped += "\\n";
      continue;
    }
    escaped += c;
  }
  return '"' + escaped + '"';
}

// The shortest text that reads back as the same double: a stream's default
// of six digits would print 1234567.8 as 1.23457e+06.
std::string exact(double value) {
  // The longest such text takes 24 characters, as in -2.2250738585072014e-308. to_chars writes no
  // terminating null, so the string ends at written.ptr.
  char text[32];
  const auto written = std::to_chars(std::begin(text), std::end(text), value);
  return std::string(text, written.ptr);
}

void header(std::ostream& out, const char* name, const char* type, const char* help) {
  out << "# HELP " << name << ' ' << help << "\n# TYPE " << name << ' ' << type << '\n';
}

void renderDatabases(std::ostream& out, const std::vector<DatabaseStats>& databases) {
  header(out, "lumedra_db_connections", "gauge", "Database pool connections by state.");
  for (const DatabaseStats& db : databases) {
    out << "lumedra_db_connections{database=" << label(db.name) << ",state=\"in_use\"} "
        << db.connectionsInUse << '\n';
    out << "lumedra_db_connections{database=" << label(db.name) << ",state=\"idle\"} "
        << db.connectionsIdle << '\n';
  }
  // A second pass over the databases, since the format wants all samples of one metric together
  // below its header.
  header(out, "lumedra_db_errors_total", "counter", "Database failures by kind.");
  for (const DatabaseStats& db : databases) {
    for (const auto& [kind, count] : db.errorsByKind) {
      out << "lumedra_db_errors_total{database=" << label(db.name) << ",kind=" << label(kind)
          << "} " << count << '\n';
    }
  }
}

}  // namespace

void Metrics::countRequest(const std::string& action, int status,
                           std::chrono::microseconds duration) {
  const double seconds = static_cast<double>(duration.count()) / 1e6;
  const std::lock_guard lock(mutex_);
  ++requests_[{action, status}];
  Latency& latency = latency_[action];
  // Buckets are cumulative, as the format requires: 30 ms raises the seven bounds from 0.05 up to
  // 5 and leaves the five below. A request of 7 s raises none and shows only in count.
  for (std::size_t i = 0; i < kBuckets.size(); ++i) {
    if (seconds <= kBuckets[i]) ++latency.buckets[i];
  }
  ++latency.count;
  latency.sumSeconds += seconds;
}

std::string Metrics::renderRequests() const {
  std::ostringstream out;
  // Held for the whole rendering, so that each action's buckets, sum and count agree;
  // countRequest() waits meanwhile.
  const std::lock_guard lock(mutex_);
  header(out, "lumedra_requests_total", "counter", "Requests answered, by action and status.");
  for (const auto& [key, count] : requests_) {
    out << "lumedra_requests_total{action=" << label(key.first) << ",status=\"" << key.second
        << "\"} " << count << '\n';
  }
  header(out, "lumedra_request_duration_seconds", "histogram",
         "Time from the request's head to its answer, by action.");
  for (const auto& [action, latency] : latency_) {
    const std::string name = "lumedra_request_duration_seconds";
    for (std::size_t i = 0; i < kBuckets.size(); ++i) {
      out << name << "_bucket{action=" << label(action) << ",le=\"" << exact(kBuckets[i]) << "\"} "
          << latency.buckets[i] << '\n';
    }
    // The +Inf bucket holds every request, slower than 5 s or not, so it equals the count.
    out << name << "_bucket{action=" << label(action) << ",le=\"+Inf\"} " << latency.count << '\n';
    out << name << "_sum{action=" << label(action) << "} " << exact(latency.sumSeconds) << '\n';
    out << name << "_count{action=" << label(action) << "} " << latency.count << '\n';
  }
  return out.str();
}

void Metrics::saveRefused(const std::string& reason) {
  // Any reason other than "network" counts as a certificate refusal. Both branches are the atomics
  // themselves, so the increment lands on the member chosen.
  ++(reason == "network" ? savesRefusedForNetwork_ : savesRefusedForCertificate_);
}

std::string Metrics::render(const std::vector<DatabaseStats>& databases) const {
  std::ostringstream out;
  out << renderRequests();
  header(out, "lumedra_open_connections", "gauge", "Client connections open now.");
  out << "lumedra_open_connections " << openConnections_ << '\n';
  header(out, "lumedra_refused_connections_total", "counter",
         "Connections closed at once because a connection limit was reached.");
  out << "lumedra_refused_connections_total " << refusedConnections_ << '\n';
  header(out, "lumedra_refused_saves_total", "counter",
         "Saves of goals refused: the client's network is not listed in saves_from, or its "
         "client certificate is not trusted.");
  out << "lumedra_refused_saves_total{reason=\"network\"} " << savesRefusedForNetwork_ << '\n';
  out << "lumedra_refused_saves_total{reason=\"certificate\"} " << savesRefusedForCertificate_
      << '\n';
  renderDatabases(out, databases);
  return out.str();
}

}  // namespace lumedra::service
