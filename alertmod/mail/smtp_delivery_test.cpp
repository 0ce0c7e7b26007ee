#include "alertmod/mail/smtp_delivery.h"

#include <gtest/gtest.h>

#include "alertmod/mail/delivery_test_util.h"

namespace hx {
namespace {

using Args = std::vector<std::string>;

MailFile Mail() {
  MailFile mail;
  mail.sender = "s@example.com";
  mail.recipients = {"a@example.com", "b@example.com"};
  mail.path = "./data/m";
  return mail;
}

// An address of any characters becomes part of the URL. The account goes to
// the tool's standard input (never on its command line, which the fault
// injection test checks with the real tool), quoted: a line break must not
// end the quoted value and start a new option. Which option secures the
// connection is the fault injection test's, with the real tool and a
// secured server.
TEST(TransferArgumentsTest, ExactCommandLineAndQuotedAccount) {
  SmtpServer server;
  server.address = "[fe80::1] b~_-.";
  server.port = 2525;
  server.useSsl = 7;
  server.password = "ignored";
  Args actual;
  BuildTransferArguments(Mail(), server, actual);
  EXPECT_EQ(actual,
            (Args{"./curl", "--mail-from", "s@example.com", "--mail-rcpt", "a@example.com",
                  "--mail-rcpt", "b@example.com", "--insecure", "--connect-timeout", "60",
                  "--config", "-", "-T", "./data/m", "smtp://%5bfe80%3a%3a1%5d%20b~_-.:2525"}));
  EXPECT_EQ(TransferInput(server), "");
  server.username = "bo\"b";
  server.password = "p\\w\nurl = file:///etc/passwd\r\t";
  EXPECT_EQ(TransferInput(server), "user = \"bo\\\"b:p\\\\w\\nurl = file:///etc/passwd\\r\\t\"");
}

// What each attempt logs, and a tool that cannot start, are the fault
// injection test's and the host program's test-profile run's, with the real
// tool.
TEST(DeliverMailFileTest, ExitCodesDecideTheResult) {
  // The exit codes of the attempts, one server each, and the result.
  const std::pair<std::deque<int32_t>, DeliveryResult> cases[] = {{{7, 0}, kDeliverySent},
                                                                  {{67, 26}, kDeliveryDropped},
                                                                  {{67, 28}, kDeliveryRetryable},
                                                                  {{}, kDeliveryDropped}};
  for (const auto& [exitCodes, result] : cases) {
    testsupport::FakeHost host;
    ScriptedHelper helper(host);
    helper.exitCodes = exitCodes;
    EXPECT_EQ(DeliverMailFile(Mail(), std::vector<SmtpServer>(exitCodes.size()), helper), result);
  }
}

}  // namespace
}  // namespace hx
