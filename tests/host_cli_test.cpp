// The alertmod-host program as a user runs it: its command line, validation
// of configuration files, test notifications, and scenarios played against a
// real SMTP server, judged by their summaries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/host_fixture.h"
#include "tests/support/notify_file.h"
#include "tests/support/smtp_server.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::CommandOutcome;
using testsupport::WriteFile;

class HostCliTest : public ::testing::Test {
 protected:
  // Runs alertmod-host with `words` in the test's directory, with the module
  // built beside it, and expects `status` and every one of `lines` in the
  // output, which it returns.
  std::string ExpectRun(const std::vector<std::string>& words, int status,
                        const std::vector<std::string>& lines) {
    std::vector<std::string> command = {ALERTMOD_HOST_PROGRAM, "--module",
                                        testsupport::ProductionModulePath()};
    command.insert(command.end(), words.begin(), words.end());
    const CommandOutcome outcome = testsupport::RunCommand(command);
    EXPECT_EQ(outcome.status, status) << outcome.output;
    for (const std::string& line : lines) {
      EXPECT_NE(outcome.output.find(line), std::string::npos) << line << "\n" << outcome.output;
    }
    return outcome.output;
  }

  testsupport::TempDir m_dir;
  testsupport::ScopedChdir m_chdir{m_dir.path()};
};

std::string Configuration(int smtpPort, const std::string& to = "guard@example.com") {
  return testsupport::NotifyFile(
      {{4, "Front door", false, 10, 0, 0, "Door", "Hello", "desk@example.com", {to}}}, 10,
      {{smtpPort}});
}

TEST_F(HostCliTest, CommandLinesAndTheirResults) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"good.xml", Configuration(2525)},
      {"dropped.xml", Configuration(2525, "")},
      {"foreign.xml", "<Trellan><Notify ID=\"5\"/></Trellan>"},
      {"bad.scn", "camera Lobby\n\nat 2 alarm start camera=Hall profile=1\n"},
  };
  for (const auto& file : files) ASSERT_TRUE(WriteFile(file.first, file.second));
  struct Case {
    std::vector<std::string> words;
    int status;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {{}, 2, {"no command given"}},
      {{"run", "bad.scn"}, 2, {"bad.scn:3: unknown camera \"Hall\""}},
      {{"validate", "good.xml"}, 0, {"\"local\" 127.0.0.1:2525, plain, no login"}},
      {{"validate", "dropped.xml"}, 1, {"profile 4 \"Front door\" was left out"}},
      {{"validate", "foreign.xml"}, 1, {"foreign.xml: NOT VALID"}},
  };
  for (const Case& c : cases) ExpectRun(c.words, c.status, c.lines);
  for (const auto& file : files) EXPECT_EQ(testsupport::ReadFile(file.first), file.second);
  EXPECT_FALSE(testsupport::FileExists("notify.xml")) << "validate writes nothing";
  // show-config prints the passwords as ***.
  ASSERT_TRUE(
      WriteFile("notify.xml", testsupport::NotifyFile({{}}, 10, {{25, 0, "u", "Pa55-w0rd"}})));
  EXPECT_EQ(ExpectRun({"show-config"}, 0, {"<Authentication username=\"u\" password=\"***\" />"})
                .find("Pa55-w0rd"),
            std::string::npos);
}

// A test notification and a scenario's alarm reach a real SMTP server; the
// summaries count them. Camera feeds and their clips are the camera feed and
// clip e-mail tests'.
TEST_F(HostCliTest, NotificationsThroughARealSmtpServer) {
  testsupport::SmtpTestServer smtp;
  ASSERT_TRUE(WriteFile("notify.xml", Configuration(smtp.port())));
  ExpectRun({"test-profile", "4", "--timeout", "30"}, 0,
            {"Profile 4 \"Front door\": test notification delivered"});
  ASSERT_TRUE(smtp.WaitForMessages(1));

  // With the server gone the summary's result is that of the test, with curl's reason.
  smtp.Stop();
  ExpectRun({"test-profile", "4", "--timeout", "30"}, 1,
            {"Problem:         test notification for profile 4 not delivered: curl exit code 7, "
             "\"curl: (7) ",
             "Result:          FAILED", "Profile 4 \"Front door\": test notification FAILED"});
  smtp.Start();
  ASSERT_TRUE(WriteFile("alarm.scn",
                        "camera Lobby\nevent 7 camera=Lobby notify=1\n"
                        "smtp local address=127.0.0.1 port=${SMTP_PORT}\n"
                        "profile 1 Lobby from=d@example.com to=g@example.com\n"
                        "at 2 alarm start event=7\nat 2 wait reports=1 timeout=30\n"));
  ExpectRun({"run", "alarm.scn", "--set", "SMTP_PORT=" + std::to_string(smtp.port())}, 0,
            {"Status reports:  1 delivered, 0 failed", "Result:          OK"});
  ASSERT_TRUE(smtp.WaitForMessages(2));
}

}  // namespace
