// The service as an operator runs it: configuration checked at start and by
// --check, the log file and its rotation, the metrics page, the certificate
// renewed by SIGHUP, a clean stop on SIGTERM. The real executable each time.

#include "http/listener.h"
#include "https_client.h"
#include "scratch_folder.h"
#include "service_process.h"
#include "tls_connection.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <soci/soci.h>

#include <csignal>
#include <sys/resource.h>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

namespace {

using nlohmann::json;
using testing_support::AdminReply;
using testing_support::fileText;
using testing_support::freePort;
using testing_support::getAdmin;
using testing_support::occurrences;
using testing_support::post;
using testing_support::runCommand;
using testing_support::ServiceProcess;
using testing_support::waitForText;
using namespace std::chrono_literals;
using Arguments = std::vector<std::string>;

const std::string kCerts = LUMEDRA_TEST_CERTS_DIR;
const std::string kPoints =
    R"({"db_host":"localhost,1433","action":"consultaPuntos","sucursal":"12","tipo":"Todos"})";

json baseConfig(int port) { return testing_support::serviceConfig(port); }

// The stream is a temporary, closed at the end of its statement, so the file is complete before a
// service process is started on it. The tests look for files that the configuration names by a
// relative path in this same folder.
std::filesystem::path writeConfig(const ScratchFolder& folder, const json& config) {
  const auto file = folder.path() / "config.json";
  std::ofstream(file) << config.dump(2);
  return file;
}

// ---- configuration checked at start ----------------------------------------

struct BadConfigCase {
  const char* name;
  // Applied to a fresh base configuration, so each case differs from it only by this change.
  std::function<void(json&)> change;
  const char* named;  // what the one-line error must name
};

// Each case runs the executable twice on the same file, once to serve and once with --check. Both
// runs must exit with status 2 and name the cause, so a mistake that only one of them notices
// fails the test.
TEST(Operations, BadConfigurationStopsTheStartWithOneLineNamingTheCause) {
  boost::asio::io_context io;
  // Binds and listens at once, and stays open to the end of the test, so that its port is in use
  // for the last two cases.
  boost::asio::ip::tcp::acceptor taken(
      io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
  const int takenPort = taken.local_endpoint().port();
  const std::vector<BadConfigCase> cases = {
      {"unknown_key", [](json& c) { c["thread"] = 2; }, "\"thread\""},
      {"unknown_database_key",
       [](json& c) { c["databases"]["localhost,1433"]["pool"] = 2; }, "\"pool\""},
      {"zero_threads", [](json& c) { c["threads"] = 0; }, "\"threads\""},
      {"negative_max_connections", [](json& c) { c["max_connections"] = -1; },
       "\"max_connections\""},
      {"zero_connections_per_client", [](json& c) { c["max_connections_per_client"] = 0; },
       "\"max_connections_per_client\""},
      {"fractional_connections_per_client",
       [](json& c) { c["max_connections_per_client"] = 2.5; }, "\"max_connections_per_client\""},
      {"saves_from_past_its_prefix", [](json& c) { c["saves_from"] = {"10.0.0.1/8"}; },
       "\"saves_from\""},
      {"saves_from_not_a_list", [](json& c) { c["saves_from"] = "10.0.0.0/8"; }, "\"saves_from\""},
      {"zero_pool_size", [](json& c) { c["databases"]["localhost,1433"]["pool_size"] = 0; },
       "\"pool_size\""},
      {"key_of_another_certificate",
       [](json& c) { c["private_key"] = kCerts + "/server-wrong-host.key"; },
       "does not match the certificate"},
      {"missing_certificate", [](json& c) { c["certificate"] = "none.pem"; }, "\"certificate\""},
      {"missing_client_ca",
       [](json& c) { c["client_certificates"] = {{"ca", "none.pem"}}; },
       "\"client_certificates\""},
      {"unknown_client_certificates_key",
       [](json& c) {
         // The CA is a real one, so the unknown key "crls" is the only thing left to refuse.
         c["client_certificates"] = {{"ca", kCerts + "/clients-ca.pem"}, {"crls", "x.crl"}};
       },
       "\"crls\""},
      {"client_crl_not_loading",
       [](json& c) {
         // This file exists and holds a certificate, so the case reaches the loading of the
         // revocation list and does not stop at a missing file.
         c["client_certificates"] = {{"ca", kCerts + "/clients-ca.pem"},
                                     {"crl", kCerts + "/server-valid.pem"}};
       },
       "\"client_certificates\""},
      {"listen_address_not_ip", [](json& c) { c["listen_address"] = "localhost"; },
       "\"listen_address\""},
      {"log_file_in_missing_folder", [](json& c) { c["log_file"] = "no/such/folder/x.log"; },
       "\"log_file\""},
      {"port_not_an_integer", [](json& c) { c["ports"] = {8443.9}; }, "\"ports\""},
      {"proxy_protocol_port_not_served",
       [](json& c) { c["proxy_protocol"] = {{"ports", {1}}, {"from", {"127.0.0.1"}}}; },
       "\"proxy_protocol\""},
      {"proxy_protocol_not_a_network",
       [](json& c) { c["proxy_protocol"] = {{"ports", c["ports"]}, {"from", {"10.0.0.0/33"}}}; },
       "\"proxy_protocol\""},
      {"zero_history_days", [](json& c) { c["history_days"] = 0; }, "\"history_days\""},
      {"history_days_fraction", [](json& c) { c["history_days"] = 30.5; }, "\"history_days\""},
      {"unknown_points_period", [](json& c) { c["points_period"] = "fortnight"; },
       "\"points_period\""},
      {"unknown_time_zone", [](json& c) { c["time_zone"] = "Mars/Olympus_Mons"; },
       "\"time_zone\""},
      {"time_zone_not_text", [](json& c) { c["time_zone"] = 6; }, "\"time_zone\""},
      {"announce_extensions_not_boolean", [](json& c) { c["announce_extensions"] = "no"; },
       "\"announce_extensions\""},
      {"test_now_not_a_time", [](json& c) { c["test_now"] = "yesterday"; }, "\"test_now\""},
      {"port_in_use", [takenPort](json& c) { c["ports"] = {takenPort}; },
       "Address already in use"},
      {"admin_port_in_use", [takenPort](json& c) { c["admin_port"] = takenPort; },
       "Address already in use"},
  };
  for (const BadConfigCase& bad : cases) {
    // A folder for each case keeps the database and logs of one out of the next.
    ScratchFolder folder;
    json config = baseConfig(freePort());
    bad.change(config);
    const auto file = writeConfig(folder, config);
    const auto log = folder.path() / "out.log";
    ServiceProcess service(Arguments{"--config", file.string()}, log);
    EXPECT_EQ(service.waitForExit(60s), 2) << bad.name << ": " << fileText(log);
    const std::string output = fileText(log);
    EXPECT_NE(output.find(bad.named), std::string::npos) << bad.name << ": " << output;
    // Log events (a new database's schema steps) may come before it.
    EXPECT_EQ(occurrences(output, "lumedra-service: "), 1u) << bad.name << ": " << output;
    // The check gets a log of its own, so the text found there cannot come from the first run. The
    // cases with a port in use apply here too: --check has to notice a taken port.
    const auto checkLog = folder.path() / "check.log";
    ServiceProcess check(Arguments{"--check", "--config", file.string()}, checkLog);
    EXPECT_EQ(check.waitForExit(60s), 2) << bad.name << ": " << fileText(checkLog);
    EXPECT_NE(fileText(checkLog).find(bad.named), std::string::npos) << bad.name;
  }
}

// A JSON object cannot hold a key twice, so this configuration is text: a
// second "saves_from" that opens saves to every address.
TEST(Operations, CheckRefusesADuplicateKeyWithOneLineNamingIt) {
  ScratchFolder folder;
  std::string text = baseConfig(freePort()).dump();
  // Inserting before the last closing brace, the one that ends the outermost object, keeps the
  // text well-formed; the repeated member is its only mistake.
  text.insert(text.rfind('}'), R"(,"saves_from":["127.0.0.1"],"saves_from":["0.0.0.0/0"])");
  const auto file = folder.path() / "config.json";
  std::ofstream(file) << text;
  const auto log = folder.path() / "check.log";
  ServiceProcess check(Arguments{"--check", "--config", file.string()}, log);
  EXPECT_EQ(check.waitForExit(60s), 2) << fileText(log);
  // Compares the whole output, so a second line or a log event before the error would fail the
  // test too.
  EXPECT_EQ(fileText(log),
            "lumedra-service: configuration member \"saves_from\" appears twice\n");
}

// The history as an operator feeds it: the import command, then the service,
// both on the configured clock (test_now), zone and period. Madrid's week of
// 23 March lost an hour on its Sunday.
TEST(Operations, TheHistoryFollowsTheConfiguredClockZoneAndPeriod) {
  ScratchFolder folder;
  const int port = freePort();
  json config = baseConfig(port);
  config["time_zone"] = "Europe/Madrid";
  config["points_period"] = "week";
  // A Monday, nine hours into the new week. The same moment a week earlier is 23 March 09:00 at
  // +01:00, whereas going back 168 hours would give 08:00, because of the hour lost on the 29th.
  config["test_now"] = "2026-03-30T09:00:00+02:00";
  const auto file = writeConfig(folder, config);
  const auto data = folder.path() / "data.csv";
  // The first two history rows lie one second either side of the same moment in the previous week:
  // 40 at 08:59:59 counts for it, 41 at 09:00:01 does not. The third, 75 late on Sunday, is the
  // last before the week ends and so gives its closing value.
  std::ofstream(data) << "sucursal,12,Centro,1,2,3\n"
                         "operador,12,Ana Ruiz,Local,1\n"
                         "historial,12,Ana Ruiz,2026-03-23T08:59:59+01:00,40,0\n"
                         "historial,12,Ana Ruiz,2026-03-23T09:00:01+01:00,41,0\n"
                         "historial,12,Ana Ruiz,2026-03-29T23:00:00+02:00,75,0\n"
                         "puntos,12,Ana Ruiz,5,0\n";
  // The import must have ended before the service starts, as the service is to answer from the
  // rows it stored.
  const auto imported =
      runCommand({"import", data.string(), "--config", file.string()}, folder.path() / "import.log");
  ASSERT_EQ(imported.status, 0) << imported.printed;
  EXPECT_NE(imported.printed.find("1 points rows and 3 history rows"), std::string::npos)
      << imported.printed;

  const auto log = folder.path() / "service.log";
  ServiceProcess service(Arguments{"--config", file.string()}, log);
  ASSERT_TRUE(service.waitUntilServing(port)) << fileText(log);
  const auto reply = post(port, R"({"db_host":"localhost,1433","action":"consultaHistorial",)"
                                R"("sucursal":"12","tipo":"Todos","periodos":1})");
  EXPECT_EQ(reply.status, 200) << reply.body;
  // An exact comparison, which also fixes the order of the members and the offsets: the current
  // week starts at +02:00, the previous one at +01:00. With 168 hours in place of the local clock,
  // the row at 08:59:59 would come too late and the 40 would be missing.
  EXPECT_EQ(reply.body,
            R"({"sucursal":"12","tipo":"Todos","periodo":"week",)"
            R"("inicio":"2026-03-30T00:00:00+02:00","ahora":"2026-03-30T09:00:00+02:00",)"
            R"("anteriores":["2026-03-23T00:00:00+01:00"],"operadores":[)"
            R"({"nombre_operador":"Ana Ruiz","puntos_reales":5.0,"mismo_momento_anterior":40.0,)"
            R"("cierres":[75.0]}]})");
}

TEST(Operations, CheckAndHelpExitWithoutServing) {
  ScratchFolder folder;
  const int port = freePort();
  const auto file = writeConfig(folder, baseConfig(port));
  ServiceProcess check(Arguments{"--check", "--config", file.string()},
                       folder.path() / "check.log");
  EXPECT_EQ(check.waitForExit(60s), 0) << fileText(folder.path() / "check.log");
  // Status 0 means that no HTTP answer came at all; any answer, even an error, would show that
  // something serves the port.
  EXPECT_EQ(post(port, "{}").status, 0) << "--check must not serve";
  ServiceProcess help(Arguments{"--help"}, folder.path() / "help.log");
  EXPECT_EQ(help.waitForExit(60s), 0);
  EXPECT_NE(fileText(folder.path() / "help.log").find("--check"), std::string::npos);
}

// "::" takes IPv4 clients too, as servers in Go or Node do: an operator who
// writes it means every address of the machine. Listed beside an IPv4
// address, it leaves that one its own socket.
TEST(Operations, TheUnspecifiedIpv6AddressServesBothFamilies) {
  if (!lumedra::service::hasIpv6Loopback()) GTEST_SKIP() << "no IPv6 loopback on this machine";
  // Both orders of the pair are tried, so the result may not depend on which address is opened
  // first. The first entry is a plain string, the others are lists, and the setting takes either.
  const std::vector<json> listed = {"::", {"127.0.0.1", "::"}, {"::", "127.0.0.1"}};
  for (const json& addresses : listed) {
    SCOPED_TRACE(addresses.dump());
    ScratchFolder folder;
    const int port = freePort();
    json config = baseConfig(port);
    config["listen_address"] = addresses;
    const auto out = folder.path() / "out.log";
    ServiceProcess service(writeConfig(folder, config), out);
    ASSERT_TRUE(service.waitUntilServing(port)) << fileText(out);
    for (const char* address : {"127.0.0.1", "::1"}) {
      SCOPED_TRACE(address);
      testing_support::TlsClient client;
      client.setServerAddress(address);
      // Each address gets a connection of its own, so a socket that serves only one family fails
      // for the other.
      EXPECT_EQ(testing_support::TlsConnection(client, port).post(kPoints), 200);
    }
    const std::string log = fileText(out);
    EXPECT_EQ(log.find("IPv6 only"), std::string::npos) << log;
    // An IPv4 client accepted on an IPv6 socket has a mapped address such as ::ffff:127.0.0.1. The
    // space before the address in the searched text keeps that form from matching, so the log must
    // hold the plain one.
    EXPECT_NE(log.find(" 127.0.0.1 consultaPuntos 200 "), std::string::npos)
        << "an IPv4 client named as such: " << log;
  }
}

// ---- the log file, its rotation, causes of failures, a clean stop ---------

TEST(Operations, LogFileHasEveryRequestAndTheCauseOfA500AndFollowsRotation) {
  // The steps build on each other: a good request, a table dropped for the rest of the test, a
  // rotation of the log, then the stop. Requests for points after the drop can only give 500.
  ScratchFolder folder;
  const int port = freePort();
  json config = baseConfig(port);
  config["log_file"] = "service.log";
  config["listen_address"] = {"127.0.0.1", "::1"};
  const auto logFile = folder.path() / "service.log";
  ServiceProcess service(writeConfig(folder, config), folder.path() / "out.log");
  ASSERT_TRUE(service.waitUntilServing(port)) << fileText(folder.path() / "out.log");
  EXPECT_EQ(post(port, kPoints).status, 200);
  const std::string start = fileText(logFile);
  // Either line will do, since the machine that runs the test may have no IPv6 loopback.
  EXPECT_TRUE(start.find("listening on https://[::1]:" + std::to_string(port)) !=
                  std::string::npos ||
              start.find("no IPv6 loopback on this machine") != std::string::npos)
      << start;

  // A table gone under the running service: its queries fail.
  soci::session sql("sqlite3", "db=" + (folder.path() / "service.db").string());
  sql << "DROP TABLE puntos";
  EXPECT_EQ(post(port, kPoints).status, 500);

  const std::string log = fileText(logFile);
  EXPECT_NE(log.find(" 127.0.0.1 consultaPuntos 200 "), std::string::npos) << log;
  EXPECT_NE(log.find(" 127.0.0.1 consultaPuntos 500 "), std::string::npos) << log;
  const auto cause = log.find("answered 500 to consultaPuntos from 127.0.0.1: ");
  ASSERT_NE(cause, std::string::npos) << log;
  // Cuts out just the one line, from the match up to its line break, so that the table's name
  // cannot be found elsewhere in the log. The search minds case, so the "Puntos" within the
  // action's name does not match "puntos" either.
  const std::string causeLine = log.substr(cause, log.find('\n', cause) - cause);
  EXPECT_NE(causeLine.find("puntos"), std::string::npos) << "the cause names the table";

  // A client's text that would forge a line of its own, were it logged.
  const std::string forging = "12\n2026-01-01T00:00:00.000Z 10.0.0.1 guardaMetas 200 FORGED";
  // The 500 comes from the missing table and makes the service log a cause while the request
  // carries the forging text. dump() escapes the line break, so the request itself is valid JSON.
  EXPECT_EQ(post(port, json{{"db_host", "localhost,1433"}, {"action", "consultaPuntos"},
                            {"sucursal", forging}, {"tipo", "Todos"}}.dump())
                .status,
            500);
  EXPECT_EQ(fileText(logFile).find("FORGED"), std::string::npos)
      << "a bound value reached the log:\n" << fileText(logFile);

  // A renamed file stays open under its new name for the process that writes to it. Only after
  // SIGHUP does the service write to the old path again, so the text awaited next can only be in a
  // new file.
  std::filesystem::rename(logFile, folder.path() / "service.log.1");
  service.signal(SIGHUP);
  ASSERT_TRUE(waitForText(logFile, "certificate and key read again", 60s));
  EXPECT_EQ(post(port, R"({"db_host":"localhost,1433","action":""})").status, 200);
  // Shows that request lines too go to the new file, not only the message about the reload. An
  // empty action is logged as (probe) and is answered 200 even without the table.
  EXPECT_TRUE(waitForText(logFile, " (probe) 200 ", 60s)) << fileText(logFile);

  service.signal(SIGTERM);
  // Waiting for the exit comes before reading the log, so that the service's last lines are in it.
  EXPECT_EQ(service.waitForExit(60s), 0);
  EXPECT_NE(fileText(logFile).find("drained: every connection closed"), std::string::npos)
      << fileText(logFile);
  EXPECT_NE(fileText(logFile).find("stopped"), std::string::npos);
}

TEST(Operations, SigtermFinishesTheRequestUnderWayAndExitsWithZero) {
  ScratchFolder folder;
  const int port = freePort();
  const auto out = folder.path() / "out.log";
  ServiceProcess service(writeConfig(folder, baseConfig(port)), out);
  ASSERT_TRUE(service.waitUntilServing(port)) << fileText(out);

  // A save held by another writer's lock (the service waits up to 5 s for it).
  soci::session holder("sqlite3", "db=" + (folder.path() / "service.db").string());
  // IMMEDIATE takes SQLite's write lock at once and not at the first write, so the save below
  // finds it held.
  holder << "BEGIN IMMEDIATE";
  // Runs on a thread of its own because post blocks until the answer, and this thread must signal
  // the service and release the lock meanwhile.
  auto save = std::async(std::launch::async, [port] {
    return post(port, R"({"db_host":"localhost,1433","action":"guardaMetas","sucursal":12,)"
                      R"("base":1,"optima":2,"ideal":3})")
        .status;
  });
  // Time for the save to reach the lock before the signal. With the second after it, the lock is
  // held for about 3 s, within the service's 5 s; longer sleeps here could make the save fail for
  // a reason of its own.
  std::this_thread::sleep_for(2s);
  service.signal(SIGTERM);
  // Keeps the save waiting while the service acts on the signal. Released sooner, the save could
  // finish before the stop began, and the test would prove nothing.
  std::this_thread::sleep_for(1s);
  holder << "ROLLBACK";
  EXPECT_EQ(save.get(), 200) << fileText(out);
  EXPECT_EQ(service.waitForExit(60s), 0) << fileText(out);
}

// ---- the open-file limit -------------------------------------------------------

// Lowers this process's soft open-file limit, which a child inherits, for the
// object's life.
class LowerSoftFileLimit {
public:
  explicit LowerSoftFileLimit(rlim_t soft) {
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    // Only the soft limit changes. Lowering the hard one could not be undone without privileges,
    // while any process may raise its soft limit back up to the hard one.
    lowered.rlim_cur = soft;
    setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~LowerSoftFileLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
  // The limit the service is expected to reach by raising its own soft limit.
  rlim_t hard() const { return saved_.rlim_max; }

private:
  rlimit saved_{};
};

TEST(Operations, LogsTheOpenFileLimitInForceAfterRaisingIt) {
  ScratchFolder folder;
  const int port = freePort();
  json config = baseConfig(port);
  config["log_file"] = "service.log";
  const auto out = folder.path() / "out.log";
  // Declared outside the block, because the process must outlive the lowered limit it was started
  // under.
  std::unique_ptr<ServiceProcess> service;
  rlim_t hard = 0;
  {
    // Limits are inherited when a child starts and are separate from then on, so restoring this
    // process's limit at the end of the block leaves the service's as it was.
    const LowerSoftFileLimit lowered(512);
    hard = lowered.hard();
    service = std::make_unique<ServiceProcess>(writeConfig(folder, config), out);
  }
  ASSERT_TRUE(service->waitUntilServing(port)) << fileText(out);
  const std::string log = fileText(folder.path() / "service.log");
  const std::string inForce = hard == RLIM_INFINITY ? "unlimited" : std::to_string(hard);
  // The line break in the searched text keeps a limit of 4096 from matching a logged 40960.
  EXPECT_NE(log.find("open-file limit: " + inForce + "\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("refused"), std::string::npos) << log;
}

// ---- the metrics page --------------------------------------------------------

std::string getMetrics(int port) { return getAdmin(port, "/metrics").body; }

TEST(Operations, MetricsCountRequestsConnectionsAndRefusals) {
  ScratchFolder folder;
  const int port = freePort();
  const int adminPort = freePort();
  json config = baseConfig(port);
  config["admin_port"] = adminPort;
  // Just enough for the two connections held open below, so that the third is over the limit.
  config["max_connections"] = 2;
  const auto out = folder.path() / "out.log";
  ServiceProcess service(writeConfig(folder, config), out);
  ASSERT_TRUE(service.waitUntilServing(port)) << fileText(out);
  EXPECT_EQ(post(port, kPoints).status, 200);
  // The connections so far count until the service has seen them close.
  for (int wait = 0; wait < 600; ++wait) {
    if (getMetrics(adminPort).find("lumedra_open_connections 0\n") != std::string::npos) break;
    std::this_thread::sleep_for(50ms);
  }

  testing_support::TlsClient client;
  testing_support::TlsConnection first(client, port);
  testing_support::TlsConnection second(client, port);
  EXPECT_EQ(first.post(kPoints), 200);
  EXPECT_EQ(second.post(kPoints), 200);
  // The third one is closed at once: no handshake.
  EXPECT_THROW(testing_support::TlsConnection(client, port), std::exception);

  // Read while both connections are still in scope, hence the 2 open ones expected below.
  const std::string metrics = getMetrics(adminPort);
  // The 3 requests are the single post above and one on each open connection; the refused
  // connection adds none. The line for idle database connections stops before its number, which
  // the test leaves open.
  for (const char* line : {
           "lumedra_requests_total{action=\"consultaPuntos\",status=\"200\"} 3\n",
           "lumedra_request_duration_seconds_count{action=\"consultaPuntos\"} 3\n",
           "lumedra_request_duration_seconds_bucket{action=\"consultaPuntos\",le=\"+Inf\"} 3\n",
           "lumedra_open_connections 2\n",
           "lumedra_refused_connections_total 1\n",
           "lumedra_db_connections{database=\"localhost,1433\",state=\"idle\"} ",
           "# TYPE lumedra_db_errors_total counter\n",
       }) {
    EXPECT_NE(metrics.find(line), std::string::npos) << line << " in:\n" << metrics;
  }
  EXPECT_NE(fileText(out).find("max_connections (2) open"), std::string::npos) << fileText(out);
}

// ---- the health check ---------------------------------------------------------

TEST(Operations, HealthOnThePublicPortsSaysOnlyOkOrUnavailableAndPingsOnceASecond) {
  ScratchFolder folder;
  const int port = freePort();
  const int adminPort = freePort();
  json config = baseConfig(port);
  config["admin_port"] = adminPort;
  config["log_file"] = "service.log";
  // Nobody listens there: every ping fails at once.
  config["databases"]["archive,5432"] = {
      {"postgresql", "host=127.0.0.1 port=" + std::to_string(freePort()) +
                         " dbname=lumedra user=lumedra"}};
  const auto out = folder.path() / "out.log";
  ServiceProcess service(writeConfig(folder, config), out);
  ASSERT_TRUE(service.waitUntilServing(port)) << fileText(out);

  const auto started = std::chrono::steady_clock::now();
  constexpr std::size_t kCalls = 300;
  for (std::size_t call = 0; call < kCalls; ++call) {
    // The public answer is compared whole, so it cannot carry the name of the failing database or
    // the cause; those are looked for on the admin port.
    const auto reply = testing_support::send(port, {"GET", "/healthz", "", {}});
    ASSERT_EQ(reply.status, 503);
    ASSERT_EQ(reply.body, R"({"error":"unavailable"})");
  }
  // Whole seconds, rounded down: a loop of 2.7 s counts as 2.
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);

  const AdminReply admin = getAdmin(adminPort, "/healthz");
  EXPECT_EQ(admin.status, 503u);
  const json detail = json::parse(admin.body);
  // The configuration has two databases, but only the failing one is listed.
  ASSERT_EQ(detail["databases"].size(), 1u) << admin.body;
  EXPECT_EQ(detail["databases"][0]["db_host"], "archive,5432");
  EXPECT_FALSE(detail["databases"][0]["cause"].get<std::string>().empty());

  // Request lines reach the file a few milliseconds after their answers.
  std::string log;
  // The log is still empty, so it is read at least once, then again every 50 ms for at most 5 s.
  // The exact count after the loop also catches a request logged twice.
  for (int wait = 0; wait < 100 && occurrences(log, " healthz 503 ") < kCalls; ++wait) {
    std::this_thread::sleep_for(50ms);
    log = fileText(folder.path() / "service.log");
  }
  EXPECT_EQ(occurrences(log, " healthz 503 "), kCalls);
  // One line for 300 failed calls: the failure is logged once and not repeated with each call or
  // refresh.
  EXPECT_EQ(occurrences(log, "failed the health check"), 1u) << log;
  // Each refresh pings the database once; at most one refresh a second.
  const std::string metrics = getMetrics(adminPort);
  const std::string errors = "lumedra_db_errors_total{database=\"archive,5432\",kind=\"connection\"} ";
  const auto at = metrics.find(errors);
  ASSERT_NE(at, std::string::npos) << metrics;
  // The number follows the searched text directly, and stol stops at the line break. The 4 allows
  // for the fraction rounded off and for pings outside the timed loop: after 2.7 s, up to 6 errors
  // pass, far fewer than the 300 calls.
  EXPECT_LE(std::stol(metrics.substr(at + errors.size())), seconds.count() + 4) << metrics;
}

// ---- a renewed certificate ---------------------------------------------------

void installCertificate(const ScratchFolder& folder, const std::string& name) {
  // Without this option the second installation would throw, as the files are already there.
  const auto options = std::filesystem::copy_options::overwrite_existing;
  // Certificate and key are replaced one after the other, so the signal to reload must wait until
  // both are done; between the two copies they do not match.
  std::filesystem::copy_file(kCerts + "/" + name + ".pem", folder.path() / "tls.pem", options);
  std::filesystem::copy_file(kCerts + "/" + name + ".key", folder.path() / "tls.key", options);
}

TEST(Operations, SighupGivesNewConnectionsTheNewCertificateAndKeepsOpenOnes) {
  ScratchFolder folder;
  const int port = freePort();
  installCertificate(folder, "server-valid");
  json config = baseConfig(port);
  config["certificate"] = "tls.pem";
  config["private_key"] = "tls.key";
  const auto out = folder.path() / "out.log";
  ServiceProcess service(writeConfig(folder, config), out);
  ASSERT_TRUE(service.waitUntilServing(port)) << fileText(out);

  // Unchecked: the renewed certificate is one no client trusts, so that its
  // name alone tells which certificate a connection got.
  using Peer = testing_support::TlsClient::Peer;
  testing_support::TlsClient client(Peer::Unchecked);
  // Stays open across the first reload and is used again after it, to show that the reload does
  // not cut it off.
  testing_support::TlsConnection open(client, port);
  EXPECT_EQ(open.peerCommonName(), "server-valid");
  EXPECT_EQ(open.post(kPoints), 200);

  installCertificate(folder, "server-untrusted");
  service.signal(SIGHUP);
  // The new connection must wait for this line, since the signal returns before the service has
  // acted on it.
  ASSERT_TRUE(waitForText(out, "certificate and key read again", 60s)) << fileText(out);
  testing_support::TlsClient fresh(Peer::Unchecked);
  EXPECT_EQ(testing_support::TlsConnection(fresh, port).peerCommonName(), "server-untrusted");
  EXPECT_EQ(open.post(kPoints), 200) << "the open connection goes on";

  // Replaces only the certificate's text; the key of the last good pair stays in its file.
  std::ofstream(folder.path() / "tls.pem") << "not a certificate";
  service.signal(SIGHUP);
  // Awaits a text of its own, because the message of the first reload is already in this log and
  // would match at once.
  ASSERT_TRUE(waitForText(out, "certificate reload failed, the old one stays", 60s))
      << fileText(out);
  testing_support::TlsClient later(Peer::Unchecked);
  // The certificate that stays is the last one loaded well, not the one the service started with.
  EXPECT_EQ(testing_support::TlsConnection(later, port).peerCommonName(), "server-untrusted");
}

}  // namespace
