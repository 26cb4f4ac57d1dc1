// The drain's end for a connection that has not sent its head, met in the
// same turn of the I/O thread as the head's first bytes. The service is
// frozen (SIGSTOP) while the bytes arrive and the drain's end passes, so on
// waking its one I/O thread sees both at once: the timer's expiry runs
// between two reads of the head, and the second read must still have a
// deadline.

#include "service_process_test.h"
#include "tls_connection.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace {

using testing_support::fileText;
using testing_support::freePort;
using testing_support::TlsClient;
using testing_support::TlsConnection;
using testing_support::waitForText;
using namespace std::chrono_literals;

// The service's drain (10 s) and linger (2 s), and a margin for a busy machine.
constexpr auto kDrain = 10s;
constexpr auto kLingerAndMargin = 5s;

class FrozenDrainTest : public ServiceProcessTest {};

TEST_F(FrozenDrainTest, AHeadBegunAsTheDrainEndsIsClosedAfterTheLinger) {
  const int port = freePort();
  nlohmann::json config = testing_support::serviceConfig(port);
  config["threads"] = 1;
  startService(config, port);
  TlsClient client;
  TlsConnection connection(client, port);  // handshake done: it waits for a head

  service_->signal(SIGTERM);
  ASSERT_TRUE(waitForText(log(), "draining:", 5s)) << fileText(log());
  service_->freeze();
  // Two records, read from the socket together: the first ends the waiting
  // read, the second is already in OpenSSL's input when the head asks again,
  // so that read completes without waiting (posted, behind the expiry).
  connection.write("POST /phpapi/consultaPuntosOperadores.php HTTP/1.1\r\n");
  connection.write("Host: localhost\r\n");
  std::this_thread::sleep_for(kDrain + 500ms);
  service_->signal(SIGCONT);

  EXPECT_TRUE(connection.closedWithin(kLingerAndMargin)) << "a read left without a deadline";
  EXPECT_EQ(service_->waitForExit(kLingerAndMargin), 0);
  EXPECT_NE(fileText(log()).find("drained: every connection closed"), std::string::npos)
      << fileText(log());
}

}  // namespace
