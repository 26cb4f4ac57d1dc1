// Every connection closes at its deadline, whatever it holds back: nothing
// sent, half a head, half a body, no next request. One that reaches the
// requests-per-connection limit is told so in its last answer. Run with
// short deadlines; the defaults are HttpLimits'.

#include "live_service.h"
#include "scratch_folder.h"
#include "tls_connection.h"

#include <gtest/gtest.h>

namespace {

using namespace lumedra::service;
using namespace std::chrono_literals;
using testing_support::TlsClient;
using testing_support::TlsConnection;

constexpr const char* kPoints =
    R"({"db_host":"localhost,1433","action":"consultaPuntos","sucursal":"12","tipo":"Todos"})";

TEST(Deadlines, ConnectionsCloseAtTheirDeadlinesAndAfterTheirLastRequest) {
  ScratchFolder folder;
  DatabaseConfig database;
  database.target = (folder.path() / "service.db").string();
  HttpLimits limits;
  limits.handshakeAndHead = 300ms;
  limits.body = 300ms;
  limits.idle = 300ms;
  limits.requestsPerConnection = 20;
  LiveService service(database, limits);
  const int port = service.port();

  TlsClient client;
  TlsConnection silent(client, port);
  TlsConnection partialHead(client, port);
  partialHead.write("POST /phpapi/consultaPuntosOperadores.php HTTP/1.1\r\nHost: loc");
  TlsConnection partialBody(client, port);
  partialBody.write(
      "POST /phpapi/consultaPuntosOperadores.php HTTP/1.1\r\nHost: localhost\r\n"
      "Content-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"db_host\"");
  TlsConnection idleAfterAnswer(client, port);
  EXPECT_EQ(idleAfterAnswer.post(kPoints), 200);
  // Liveness: each deadline is 300 ms.
  for (TlsConnection* held : {&silent, &partialHead, &partialBody, &idleAfterAnswer}) {
    EXPECT_TRUE(held->closedWithin(10s));
  }

  TlsConnection busy(client, port);
  for (unsigned request = 1; request < limits.requestsPerConnection; ++request) {
    ASSERT_EQ(busy.post(kPoints), 200) << request;
    ASSERT_FALSE(busy.lastAnswerCloses()) << request;
  }
  EXPECT_EQ(busy.post(kPoints), 200);
  EXPECT_TRUE(busy.lastAnswerCloses());
}

}  // namespace
