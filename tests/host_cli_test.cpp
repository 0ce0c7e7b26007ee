// The alertmod-host program as a user runs it: its command line, validation
// of configuration files, test notifications, and scenarios played against a
// real SMTP server and real video feeds, judged by their summaries.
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
      {{"--help"}, 0, {"run SCENARIO", "--workdir DIR"}},
      {{}, 2, {"no command given"}},
      {{"frobnicate"}, 2, {"unknown command \"frobnicate\""}},
      {{"validate", "a.xml", "b.xml"}, 2, {"unexpected argument \"b.xml\""}},
      {{"serve", "--log-level"}, 2, {"--log-level needs a value"}},
      {{"test-profile", "front"}, 2, {"needs a profile number, not \"front\""}},
      {{"run", "bad.scn"}, 2, {"bad.scn:3: unknown camera \"Hall\""}},
      {{"validate", "good.xml"}, 0, {"\"local\" 127.0.0.1:2525, plain, no login"}},
      {{"validate", "dropped.xml"}, 1, {"profile 4 \"Front door\" was left out"}},
      {{"validate", "foreign.xml"}, 1, {"foreign.xml: NOT VALID"}},
  };
  for (const Case& c : cases) ExpectRun(c.words, c.status, c.lines);
  for (const auto& file : files) EXPECT_EQ(testsupport::ReadFile(file.first), file.second);
  EXPECT_FALSE(testsupport::FileExists("notify.xml")) << "validate writes nothing";
}

TEST_F(HostCliTest, TestProfileDeliversThroughARealSmtpServer) {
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
}

TEST_F(HostCliTest, ShowConfigMasksThePasswords) {
  ASSERT_TRUE(
      WriteFile("notify.xml", testsupport::NotifyFile({{}}, 10, {{25, 0, "u", "Pa55-w0rd"}})));
  const std::string output =
      ExpectRun({"show-config"}, 0, {"<Authentication username=\"u\" password=\"***\" />"});
  EXPECT_EQ(output.find("Pa55-w0rd"), std::string::npos);
}

TEST_F(HostCliTest, ScenarioWithACameraFeedMailsAClipAndReturnsEveryFrameBuffer) {
  testsupport::SmtpTestServer smtp;
  // One key frame a second at 25 frames a second.
  ASSERT_NO_FATAL_FAILURE(testsupport::MakeTestVideo(
      "camera.mp4",
      "testsrc2=size=320x240:rate=25 -t 6 -c:v libx264 -preset ultrafast -g 25 -bf 0 "
      "-pix_fmt yuv420p"));
  ASSERT_TRUE(
      WriteFile("camera.scn",
                "camera Lobby feed=camera.mp4\n"
                "event 7 camera=Lobby prealarm=1 notify=1\n"
                "smtp local address=127.0.0.1 port=${SMTP_PORT}\n"
                "profile 1 Lobby from=d@example.com to=g@example.com attach=yes video-seconds=2\n"
                "at 2 alarm start event=7\n"
                "at 2 wait reports=1 timeout=30\n"));
  ExpectRun({"run", "camera.scn", "--set", "SMTP_PORT=" + std::to_string(smtp.port())}, 0,
            {"Status reports:  1 delivered, 0 failed",
             "Attachments:     1 clip, 0 stills, 0 failed", "all returned", "Result:          OK"});
  ASSERT_TRUE(smtp.WaitForMessages(1));
}

}  // namespace
