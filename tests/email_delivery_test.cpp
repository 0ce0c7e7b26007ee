// E-mail end to end: alarm documents through Write, the module's job on the
// worker, the real curl run by the reference host's process service, and a
// real SMTP server. The retry queue's schedule and limits are its unit
// tests' business; here only what needs the real tool and server is shown.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/system_description.h"
#include "tests/support/host_fixture.h"
#include "tests/support/notify_file.h"
#include "tests/support/smtp_server.h"

namespace {

using namespace std::chrono_literals;
using testsupport::SmtpTestServer;

constexpr int32_t kProfile = 3;

class EmailDeliveryTest : public testsupport::ModuleHostTest {
 protected:
  // Starts the host on `server` with a transfer tool that records its
  // arguments and keeps a copy of each message file in "sent", then runs curl.
  void Start(const testsupport::ServerSetting& server) {
    const testsupport::ProfileSetting profile{kProfile,
                                              "Front door",
                                              false,
                                              0,
                                              2,
                                              0,
                                              "{event type} on {source}",
                                              "Something happened.",
                                              "Alarm Desk &lt;alarm@example.com&gt;",
                                              {"guard@example.com", "chief@example.com"},
                                              {"audit@example.com"}};
    ASSERT_TRUE(
        testsupport::WriteFile("notify.xml", testsupport::NotifyFile({profile}, 10, {server})));
    const std::string tool = dir().File("copy-then-curl");
    testsupport::WriteFile(tool, "#!/bin/sh\necho \"$@\" >>'" + dir().File("args") +
                                     "'\nprev=\nfor a in \"$@\"; do\n"
                                     "  if [ \"$prev\" = -T ]; then mkdir -p '" +
                                     dir().File("sent") + "' && cp \"$a\" '" + dir().File("sent") +
                                     "/'; fi\n  prev=$a\ndone\nexec curl \"$@\"\n");
    chmod(tool.c_str(), 0755);
    Options().transferTool = tool;
    clock().SetFreeBytes(uint64_t{1} << 40);
    CreateHost();
    std::string error;
    ASSERT_TRUE(host().Start(&error)) << error;
  }

  void SendTestAlarm() {
    refhost::AlarmDocument alarm;
    refhost::AlarmRequest request;
    request.profile = kProfile;
    request.message = "Testing Profile";
    request.time = clock().WallSeconds();
    alarm.requests.push_back(request);
    host().WriteDocument(refhost::BuildAlarmDocument(alarm), 0x10000);
  }

  // The statuses reported for the profile, in order, once there is one.
  std::vector<int> Statuses() {
    std::vector<int> statuses;
    host().Requests().WaitFor([&](const auto&) { return !host().Config().StatusReports().empty(); },
                              60s);
    for (const auto& report : host().Config().StatusReports()) {
      if (report.id == kProfile) statuses.push_back(report.status);
    }
    return statuses;
  }

  // Waits until the data directory is empty. The module removes its files
  // without a request to the host, so this looks every few milliseconds.
  static bool WaitForNoDataFiles() {
    for (int i = 0; i < 1000; ++i) {
      std::error_code missing;
      if (std::filesystem::is_empty("data", missing) || missing) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
};

// Plain, secured and authenticated servers. Every byte of the composed file
// arrives as composed (SMTP ends the data with a line break, which curl adds
// when the file does not end with one) and the delivered file is removed.
// The password goes to curl on its standard input, never on a command line;
// a refused login (curl's 67) is dropped, not retried: its file goes too.
TEST_F(EmailDeliveryTest, DeliveryOverEachTransport) {
  using Mode = SmtpTestServer::Mode;
  struct Case {
    const char* name;
    Mode mode;
    int useSsl;
    std::string user;
    std::string password;  // as notify.xml writes it; the server wants s3cr"et
    bool delivered;
  };
  const Case cases[] = {{"plain", Mode::kPlain, 0, "", "", true},
                        {"STARTTLS", Mode::kStartTls, 2, "desk", "s3cr&quot;et", true},
                        {"SMTPS", Mode::kSmtps, 1, "desk", "s3cr&quot;et", true},
                        {"wrong password", Mode::kPlain, 0, "desk", "s3cr-wrong", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmtpTestServer smtp(SmtpTestServer::Options{c.mode, c.user, "s3cr\"et"});
    std::filesystem::remove_all(dir().File("sent"));
    Start({smtp.port(), c.useSsl, c.user, c.password});
    SendTestAlarm();
    EXPECT_EQ(Statuses(), std::vector<int>{c.delivered ? 0 : 1});
    EXPECT_TRUE(WaitForNoDataFiles());
    const std::vector<testsupport::ReceivedMail> mails = smtp.Messages();
    ASSERT_EQ(mails.size(), c.delivered ? 1u : 0u);
    for (const auto& mail : mails) {
      const auto sent = std::filesystem::directory_iterator(dir().File("sent"))->path();
      EXPECT_EQ(mail.data, testsupport::ReadFile(sent) + "\r\n");
      EXPECT_EQ(mail.mailFrom, "alarm@example.com");
      EXPECT_EQ(mail.rcptTos, (std::vector<std::string>{"guard@example.com", "chief@example.com",
                                                        "audit@example.com"}));
      EXPECT_EQ(mail.login, c.user);
      EXPECT_EQ(mail.tls, c.useSsl != 0);
    }
    EXPECT_EQ(host().Log().Contains("Notification attempt return code= 67"), !c.delivered);
    const std::string args = testsupport::ReadFile(dir().File("args"));
    EXPECT_NE(args.find("--mail-rcpt"), std::string::npos);
    EXPECT_EQ(args.find("s3cr"), std::string::npos) << args;
    host().Stop();
  }
}

}  // namespace
