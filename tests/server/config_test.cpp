// The configuration file and the database password's sources.

#include "scratch_folder.h"

#include <core/config.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

using namespace lumedra::service;

// Writes small JSON configurations into a scratch folder, loads them from disk and checks either
// the resulting settings or the refusal. Accepted files show how paths, defaults and lists are
// read. Refused ones come in two kinds: those that must merely raise ConfigError, and those whose
// message must also name the offending member. The last tests skip the file and build connection
// strings directly, to settle where the password comes from; they change the environment of the
// whole process, so they clear their variable again.
std::filesystem::path writeConfig(const ScratchFolder& folder, const std::string& text) {
  const auto file = folder.path() / "config.json";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // path is returned.
  std::ofstream(file) << text;
  return file;
}

// Relative paths are resolved against the folder of the configuration file, not the working
// directory, while the absolute /etc/key.pem stays as written. The folder is fresh for each test,
// so the expected paths are built from it.
TEST(Config, ReadsEveryMemberWithPathsBesideTheFile) {
  ScratchFolder folder;
  const auto file = writeConfig(folder, R"({
    "listen_address": "0.0.0.0", "ports": [8443, 8444],
    "certificate": "tls/server.pem", "private_key": "/etc/key.pem", "threads": 12,
    "databases": {
      "localhost,1433": {"sqlite": "demo.db", "pool_size": 3},
      "pg,5432": {"postgresql": "host=127.0.0.1 dbname=x", "password_env": "LUMEDRA_T_PW"}}})");
  const ServiceConfig config = loadConfig(file);
  // A single address given as a plain string becomes a list of one.
  EXPECT_EQ(config.listenAddresses, (std::vector<std::string>{"0.0.0.0"}));
  EXPECT_EQ(config.ports, (std::vector<int>{8443, 8444}));
  EXPECT_EQ(config.certificate, folder.path() / "tls/server.pem");
  EXPECT_EQ(config.privateKey, "/etc/key.pem");
  EXPECT_EQ(config.threads, 12u);
  // Stops here on a wrong count, before the lookups by key below, which throw when a key is
  // absent.
  ASSERT_EQ(config.databases.size(), 2u);
  const DatabaseConfig& sqlite = config.databases.at("localhost,1433");
  EXPECT_EQ(sqlite.backend, Backend::Sqlite);
  // For SQLite the target is a file, so it is resolved like the other paths and then kept as a
  // string.
  EXPECT_EQ(sqlite.target, (folder.path() / "demo.db").string());
  EXPECT_EQ(sqlite.poolSize, 3u);
  EXPECT_EQ(config.databases.at("pg,5432").backend, Backend::Postgresql);
}

// Only required members are given here, so what is checked below are the defaults: loopback alone,
// no admin port and an empty log file path.
TEST(Config, ListensOnLoopbackUnlessTold) {
  ScratchFolder folder;
  const auto file = writeConfig(folder, R"({"ports":[1],"certificate":"c","private_key":"k",
                                            "databases":{"h":{"sqlite":"d.db"}}})");
  const ServiceConfig config = loadConfig(file);
  EXPECT_EQ(config.listenAddresses, (std::vector<std::string>{"127.0.0.1"}));
  // Compared with the function's own result rather than a literal, so the test doesn't fix a
  // particular thread count.
  EXPECT_EQ(config.threads, defaultThreads());
  EXPECT_EQ(config.maxConnections, 10000u);
  EXPECT_FALSE(config.adminPort);
  EXPECT_TRUE(config.logFile.empty());
}

// Gives the optional members explicitly. The address list form is used here, and its order is
// kept.
TEST(Config, ReadsTheOperationsSettings) {
  ScratchFolder folder;
  const auto file = writeConfig(folder, R"({"listen_address":["127.0.0.1","::1"],"ports":[1],
      "certificate":"c","private_key":"k","max_connections":20,"admin_port":9100,
      "log_file":"logs/service.log","databases":{"h":{"sqlite":"d.db"}}})");
  const ServiceConfig config = loadConfig(file);
  EXPECT_EQ(config.listenAddresses, (std::vector<std::string>{"127.0.0.1", "::1"}));
  EXPECT_EQ(config.maxConnections, 20u);
  EXPECT_EQ(config.adminPort, 9100);
  // The log file follows the same rule as the certificate: relative to the configuration file.
  EXPECT_EQ(config.logFile, folder.path() / "logs/service.log");
}

TEST(Config, ReadsThePortsBehindABalancer) {
  ScratchFolder folder;
  const auto file = writeConfig(folder, R"({"ports":[8443,8444],"certificate":"c","private_key":"k",
      "proxy_protocol":{"ports":[8444],"from":["10.0.0.5","2001:db8::/64"]},
      "databases":{"h":{"sqlite":"d.db"}}})");
  const ServiceConfig config = loadConfig(file);
  EXPECT_EQ(config.proxyProtocol.ports, (std::vector<int>{8444}));
  EXPECT_EQ(config.proxyProtocol.from,
            (std::vector<Network>{*Network::parse("10.0.0.5"), *Network::parse("2001:db8::/64")}));
}

class BadConfigTest : public testing::TestWithParam<const char*> {};

// The type matters as much as the throw: another exception, such as the JSON library's own parse
// error for the first row, would fail the test.
TEST_P(BadConfigTest, IsRefusedWithAReason) {
  ScratchFolder folder;
  EXPECT_THROW(loadConfig(writeConfig(folder, GetParam())), ConfigError);
}

// Apart from the first row, which is no JSON at all, a row takes a workable configuration and
// spoils one thing: a member missing, empty, of the wrong type or out of range, as 70000 is for a
// port. Keys that aren't known, such as "port" beside a valid "ports", are refused too, so a
// misspelling can't pass unnoticed.
INSTANTIATE_TEST_SUITE_P(
    Files, BadConfigTest,
    testing::Values(
        "not json",
        R"({"certificate":"c","private_key":"k","databases":{"h":{"sqlite":"d"}}})",
        R"({"ports":[70000],"certificate":"c","private_key":"k","databases":{"h":{"sqlite":"d"}}})",
        R"({"ports":[1],"private_key":"k","databases":{"h":{"sqlite":"d"}}})",
        R"({"ports":[1],"certificate":"c","private_key":"k","databases":{}})",
        R"({"ports":[1],"certificate":"c","private_key":"k","databases":{"h":{"mysql":"d"}}})",
        R"({"ports":[1],"certificate":"c","private_key":"k","databases":{"h":{"sqlite":"d","pool_size":0}}})",
        R"({"ports":"8443","certificate":"c","private_key":"k","databases":{"h":{"sqlite":"d"}}})",
        R"({"ports":[],"certificate":"c","private_key":"k","databases":{"h":{"sqlite":"d"}}})",
        R"({"port":[1],"ports":[1],"certificate":"c","private_key":"k","databases":{"h":{"sqlite":"d"}}})",
        R"({"ports":[1],"certificate":"c","private_key":"k","databases":{"h":{"sqlite":"d","pool":2}}})",
        R"({"ports":[1],"certificate":"c","private_key":"k","threads":-1,"databases":{"h":{"sqlite":"d"}}})",
        R"({"ports":[1],"certificate":"c","private_key":"k","max_connections":0,"databases":{"h":{"sqlite":"d"}}})",
        R"({"ports":[1],"certificate":"c","private_key":"k","databases":{"h":{"sqlite":"d","pool_size":-4}}})",
        R"({"ports":[1],"certificate":"c","private_key":"k","admin_port":70000,"databases":{"h":{"sqlite":"d"}}})",
        R"({"listen_address":[],"ports":[1],"certificate":"c","private_key":"k","databases":{"h":{"sqlite":"d"}}})",
        R"({"listen_address":[1],"ports":[1],"certificate":"c","private_key":"k","databases":{"h":{"sqlite":"d"}}})"));

// Numbers are taken only as what they say: no rounding, no wrapping into
// range. The refusal names the member.
struct NamedRefusal {
  // The complete text of the file, not a fragment.
  std::string config;
  // A piece the error message must contain; the rest of the wording is free to change.
  const char* names;
};

// Splices extra members in front of "databases", so they must end with a comma or be empty. With
// "threads":2.5, and {"sqlite":"d"} the text ends in
// "private_key":"k","threads":2.5,"databases":{"h":{"sqlite":"d"}}}. The database argument is a
// whole JSON object, braces included.
std::string configWith(const std::string& members, const std::string& database) {
  return R"({"ports":[1],"certificate":"c","private_key":"k",)" + members +
         R"("databases":{"h":)" + database + "}}";
}

class RefusalTest : public testing::TestWithParam<NamedRefusal> {};

// Uses try and catch instead of EXPECT_THROW because the message itself has to be examined.
TEST_P(RefusalTest, NamesTheMember) {
  ScratchFolder folder;
  try {
    loadConfig(writeConfig(folder, GetParam().config));
    // Reached only when loading succeeds; it fails the test and returns, printing the
    // configuration that got through.
    FAIL() << "accepted: " << GetParam().config;
  } catch (const ConfigError& error) {
    EXPECT_NE(std::string(error.what()).find(GetParam().names), std::string::npos) << error.what();
  }
}

// The large values are chosen to look valid after wrapping to 32 bits: 4294975739 - 4294967296 =
// 8443, 4294976396 leaves 9100 and 4294967298 leaves 2. Likewise 8443.9 would truncate to a usable
// port. 1e4 is a whole number in value, but is refused because it is written as a floating-point
// number. The last row gives one database two backends, which is an error rather than a choice.
INSTANTIATE_TEST_SUITE_P(
    Numbers, RefusalTest,
    testing::Values(
        NamedRefusal{R"({"ports":[8443.9],"certificate":"c","private_key":"k","databases":{"h":{"sqlite":"d"}}})", R"("ports")"},
        NamedRefusal{R"({"ports":[4294975739],"certificate":"c","private_key":"k","databases":{"h":{"sqlite":"d"}}})", R"("ports")"},
        NamedRefusal{R"({"ports":[-1],"certificate":"c","private_key":"k","databases":{"h":{"sqlite":"d"}}})", R"("ports")"},
        NamedRefusal{configWith(R"("admin_port":9100.5,)", R"({"sqlite":"d"})"), R"("admin_port")"},
        NamedRefusal{configWith(R"("admin_port":4294976396,)", R"({"sqlite":"d"})"), R"("admin_port")"},
        NamedRefusal{configWith(R"("threads":2.5,)", R"({"sqlite":"d"})"), R"("threads")"},
        NamedRefusal{configWith(R"("threads":4294967298,)", R"({"sqlite":"d"})"), R"("threads")"},
        NamedRefusal{configWith(R"("max_connections":1e4,)", R"({"sqlite":"d"})"), R"("max_connections")"},
        NamedRefusal{configWith(R"("max_connections":18446744073709551615,)", R"({"sqlite":"d"})"),
                     R"("max_connections")"},
        NamedRefusal{configWith("", R"({"sqlite":"d","pool_size":1.5})"), R"("pool_size")"},
        NamedRefusal{configWith("", R"({"sqlite":"d","pool_size":18446744073709551615})"),
                     R"("pool_size")"},
        NamedRefusal{configWith("", R"({"sqlite":"d","postgresql":"host=x"})"), "names both"}));

// A second value of a key would otherwise replace the first unseen: a
// duplicate at any level is refused, named with the keys that lead to it.
INSTANTIATE_TEST_SUITE_P(
    DuplicateKeys, RefusalTest,
    testing::Values(
        NamedRefusal{configWith(R"("saves_from":["10.0.0.0/8"],"saves_from":["0.0.0.0/0"],)",
                                R"({"sqlite":"d"})"),
                     R"(configuration member "saves_from" appears twice)"},
        NamedRefusal{configWith(R"("threads":2,"threads":2,)", R"({"sqlite":"d"})"),
                     R"("threads" appears twice)"},
        NamedRefusal{configWith("", R"({"sqlite":"d","pool_size":2,"pool_size":3})"),
                     R"("databases" → "h" → "pool_size" appears twice)"},
        NamedRefusal{configWith("", R"({"sqlite":"d","sqlite":"e"})"),
                     R"("databases" → "h" → "sqlite" appears twice)"},
        NamedRefusal{R"({"ports":[1],"certificate":"c","private_key":"k",
                        "databases":{"h":{"sqlite":"a"},"h":{"sqlite":"b"}}})",
                     R"("databases" → "h" appears twice)"},
        NamedRefusal{configWith(R"("client_certificates":{"ca":"a.pem","ca":"b.pem"},)",
                                R"({"sqlite":"d"})"),
                     R"("client_certificates" → "ca" appears twice)"},
        NamedRefusal{configWith(R"("proxy_protocol":{"ports":[1],"from":["10.0.0.5"],)"
                                R"("from":["0.0.0.0/0"]},)",
                                R"({"sqlite":"d"})"),
                     R"("proxy_protocol" → "from" appears twice)"}));

// Guards the duplicate check against being too broad: keys count per object, so "sqlite" and
// "pool_size" may recur in sibling databases, and each database keeps its own value.
TEST(Config, TheSameKeyInTwoObjectsIsNoDuplicate) {
  ScratchFolder folder;
  const auto file = writeConfig(folder, R"({"ports":[1],"certificate":"c","private_key":"k",
      "databases":{"a":{"sqlite":"a.db","pool_size":2},"b":{"sqlite":"b.db","pool_size":3}}})");
  const ServiceConfig config = loadConfig(file);
  EXPECT_EQ(config.databases.at("a").poolSize, 2u);
  EXPECT_EQ(config.databases.at("b").poolSize, 3u);
}

INSTANTIATE_TEST_SUITE_P(
    ProxyProtocol, RefusalTest,
    testing::Values(
        NamedRefusal{configWith(R"("proxy_protocol":{"ports":[2],"from":["10.0.0.5"]},)",
                                R"({"sqlite":"d"})"),
                     R"("proxy_protocol": port 2 is not one of "ports")"},
        NamedRefusal{configWith(R"("proxy_protocol":{"ports":[1],"from":["10.0.0.0/33"]},)",
                                R"({"sqlite":"d"})"),
                     R"("proxy_protocol": "from": "10.0.0.0/33")"},
        NamedRefusal{configWith(R"("proxy_protocol":{"ports":[1],"from":["10.0.0.1/8"]},)",
                                R"({"sqlite":"d"})"),
                     R"("proxy_protocol": "from": "10.0.0.1/8")"},
        NamedRefusal{configWith(R"("proxy_protocol":{"ports":[1],"from":[10]},)",
                                R"({"sqlite":"d"})"),
                     R"("proxy_protocol": "from": 10)"},
        NamedRefusal{configWith(R"("proxy_protocol":{"ports":[1],"from":[]},)", R"({"sqlite":"d"})"),
                     R"("proxy_protocol": "from")"},
        NamedRefusal{configWith(R"("proxy_protocol":{"from":["10.0.0.5"]},)", R"({"sqlite":"d"})"),
                     R"("proxy_protocol": "ports")"},
        NamedRefusal{configWith(R"("proxy_protocol":{"ports":[1.5],"from":["10.0.0.5"]},)",
                                R"({"sqlite":"d"})"),
                     R"("proxy_protocol": "ports")"},
        NamedRefusal{configWith(R"("proxy_protocol":{"ports":[1],"form":["10.0.0.5"]},)",
                                R"({"sqlite":"d"})"),
                     R"("proxy_protocol": unknown key "form")"},
        NamedRefusal{configWith(R"("proxy_protocol":[1],)", R"({"sqlite":"d"})"),
                     R"("proxy_protocol")"}));

// Both sources are configured at once, so the two results show the order: the file serves while
// the variable is unset, and the variable wins once it is set.
TEST(Password, ComesFromTheVariableBeforeTheFile) {
  ScratchFolder folder;
  // The trailing newline is deliberate: editors usually leave one, and it must not become part of
  // the password, as the expected string shows.
  std::ofstream(folder.path() / "pw") << "from file\n";
  DatabaseConfig database{Backend::Postgresql, "host=h", "LUMEDRA_T_PW", folder.path() / "pw", 1};
  // Clears a value inherited from the calling environment, which would otherwise take the place of
  // the file in the first check.
  unsetenv("LUMEDRA_T_PW");
  EXPECT_EQ(connectionString(database), "host=h password='from file'");
  setenv("LUMEDRA_T_PW", "it's", 1);
  // The value is wrapped in single quotes, so a quote inside it needs a backslash: it's becomes
  // it\'s. Without that, the quote would end the password early and the rest would be read as
  // further connection settings.
  EXPECT_EQ(connectionString(database), R"(host=h password='it\'s')");
  unsetenv("LUMEDRA_T_PW");
}

// With an empty variable name the file is the only source left. A file that can't be read must
// raise the error here, not yield a connection string without a password that fails later at the
// database.
TEST(Password, AMissingFileIsAnError) {
  const DatabaseConfig database{Backend::Postgresql, "host=h", "", "/nonexistent/pw", 1};
  EXPECT_THROW(connectionString(database), ConfigError);
}

}  // namespace
