// E-mail end to end: alarm documents through Write, the module's job on the
// worker, the real curl run by the reference host's process service, and a
// real SMTP server. The retry queue's schedule and limits are its unit
// tests' business; here only what needs the real tool and server is shown.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "alertmod/host_records.h"
#include "host/system_description.h"
#include "tests/support/host_fixture.h"
#include "tests/support/module_hooks.h"
#include "tests/support/notify_file.h"
#include "tests/support/smtp_server.h"

namespace {

using namespace std::chrono_literals;
using testsupport::SmtpTestServer;

constexpr int32_t kProfile = 3;
constexpr uint32_t kAlarmSender = 0x10000;

using testsupport::ServerSetting;

std::string ConfigurationText(const std::vector<ServerSetting>& servers, int delta = 0) {
  testsupport::ProfileSetting profile{kProfile,
                                      "Front door",
                                      false,
                                      0,
                                      2,
                                      0,
                                      "{event type} on {source}",
                                      "Something happened.",
                                      "Alarm Desk &lt;alarm@example.com&gt;"};
  profile.to = {"guard@example.com", "chief@example.com"};
  profile.bcc = {"audit@example.com"};
  return testsupport::NotifyFile({profile}, 10, servers, "", delta);
}

class EmailDeliveryTest : public testsupport::ModuleHostTest {
 protected:
  // Starts the host on `servers` with a transfer tool that records its
  // arguments and keeps a copy of each message file, then runs curl.
  void Start(const std::vector<ServerSetting>& servers) {
    ASSERT_TRUE(testsupport::WriteFile("notify.xml", ConfigurationText(servers)));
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
    host().WriteDocument(refhost::BuildAlarmDocument(alarm), kAlarmSender);
  }

  // Status reports for the profile, in order.
  std::vector<int> Statuses() {
    std::vector<int> statuses;
    std::regex report("ID=\"" + std::to_string(kProfile) + "\" Status=\"(-?[0-9]+)\"");
    for (const auto& r : host().Requests().OfClass(hx::core::kClassProfileStatus)) {
      std::smatch match;
      if (std::regex_search(r.bytes, match, report)) statuses.push_back(std::stoi(match[1]));
    }
    return statuses;
  }
  bool WaitForStatuses(size_t count) {
    return host().Requests().WaitFor([&](const auto&) { return Statuses().size() >= count; }, 60s);
  }

  // The names in `directory`.
  static std::vector<std::string> Files(const std::string& directory) {
    std::vector<std::string> names;
    if (DIR* d = opendir(directory.c_str())) {
      while (dirent* e = readdir(d)) {
        if (e->d_name[0] != '.') names.push_back(e->d_name);
      }
      closedir(d);
    }
    return names;
  }
  // Waits until the data directory is empty. The module removes its files
  // without a request to the host, so this looks every few milliseconds.
  static bool WaitForNoDataFiles() {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!Files("data").empty()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }
};

TEST_F(EmailDeliveryTest, PlainSmtpDeliversTheComposedFileUnchanged) {
  SmtpTestServer smtp;
  Start({{smtp.port()}});
  SendTestAlarm();
  ASSERT_TRUE(smtp.WaitForMessages(1));
  ASSERT_TRUE(WaitForStatuses(1));
  EXPECT_EQ(Statuses(), std::vector<int>{0});

  auto mail = smtp.Messages()[0];
  std::vector<std::string> copies = Files(dir().File("sent"));
  ASSERT_EQ(copies.size(), 1u);
  // SMTP ends the message data with a line break, which curl adds when the
  // file does not end with one; every other byte arrives as composed.
  std::string composed = testsupport::ReadFile(dir().File("sent/" + copies[0]));
  EXPECT_EQ(mail.data, composed + "\r\n");
  EXPECT_EQ(mail.mailFrom, "alarm@example.com");
  EXPECT_EQ(mail.rcptTos, (std::vector<std::string>{"guard@example.com", "chief@example.com",
                                                    "audit@example.com"}));
  EXPECT_NE(mail.data.find("Subject: [Test Event Type] on [Test Event Source]\r\n"),
            std::string::npos);
  EXPECT_NE(mail.data.find("Testing Profile\r\nSomething happened."), std::string::npos);
  EXPECT_TRUE(WaitForNoDataFiles()) << "the delivered message file is removed";
}

// Secured and authenticated servers. The password goes to curl on its
// standard input, never on a command line; a refused login (curl's 67) is
// dropped, not retried.
TEST_F(EmailDeliveryTest, TransportSecurityAndAuthentication) {
  using Mode = SmtpTestServer::Mode;
  struct Case {
    Mode mode;
    int useSsl;
    std::string password;  // as notify.xml writes it; the server wants s3cr"et
    bool delivered;
  };
  const Case cases[] = {{Mode::kStartTls, 2, "s3cr&quot;et", true},
                        {Mode::kSmtps, 1, "s3cr&quot;et", true},
                        {Mode::kPlain, 0, "s3cr-wrong", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.useSsl);
    SmtpTestServer smtp(SmtpTestServer::Options{c.mode, "desk", "s3cr\"et"});
    Start({{smtp.port(), c.useSsl, "desk", c.password}});
    SendTestAlarm();
    ASSERT_TRUE(WaitForStatuses(1));
    EXPECT_EQ(Statuses(), std::vector<int>{c.delivered ? 0 : 1});
    EXPECT_EQ(smtp.Messages().size(), c.delivered ? 1u : 0u);
    for (const auto& mail : smtp.Messages()) {
      EXPECT_EQ(mail.login, "desk");
      EXPECT_TRUE(mail.tls);
    }
    EXPECT_EQ(host().Log().Contains("Notification attempt return code= 67"), !c.delivered);
    EXPECT_EQ(host().Log().Contains("This message will NOT be retried"), !c.delivered);
    EXPECT_TRUE(WaitForNoDataFiles());
    std::string args = testsupport::ReadFile(dir().File("args"));
    EXPECT_NE(args.find("--mail-rcpt"), std::string::npos);
    EXPECT_EQ(args.find("s3cr"), std::string::npos) << args;
    host().Stop();
  }
}

// An update without "Profiles" is rejected and leaves the queue alone; one
// that is taken discards every queued message with its file.
TEST_F(EmailDeliveryTest, ConfigurationChangeClearsTheQueue) {
  Start({{SmtpTestServer::FreePort()}});
  SendTestAlarm();
  ASSERT_TRUE(WaitForStatuses(1));
  host().SendConfigurationUpdate("<Notify ID=\"786432\" MaxRetryQueue=\"50\"><Servers/></Notify>");
  SendTestAlarm();
  ASSERT_TRUE(WaitForStatuses(2));
  EXPECT_EQ(Statuses(), (std::vector<int>{1, 1}));
  ASSERT_EQ(Files("data").size(), 2u);
  host().SendConfigurationUpdate(ConfigurationText({{SmtpTestServer::FreePort()}}, 1));
  ASSERT_TRUE(
      WaitForLog("Clearing retry notifications queue. 2 failed notifications will be "
                 "discarded"));
  EXPECT_TRUE(WaitForNoDataFiles()) << "the files go after that line";
}

}  // namespace
