// Delivery and the faults around it, through the reference host with the
// testing module, the real curl and a real SMTP server (plain, secured or
// with a login), with a camera whose frames the notifications capture: the
// SMTP server away for a while, the transfer tool missing, a host that never
// answers the start of a program, a mail server that refuses bare line feeds,
// and Close in the middle of a delivery that does not end by itself.
//
// Whatever happens, the module keeps what its design keeps (failed messages
// queued for retry and delivered later), gives every notification a status,
// returns every frame buffer, and leaves no program of the transfer tool
// behind. Time is the test's: retries follow the replaced clock.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <sstream>

#include "tests/manager_fixture.h"
#include "tests/support/smtp_server.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using testsupport::PollUntil;
using testsupport::SmtpTestServer;

constexpr int32_t kPlainProfile = 3;
constexpr int32_t kVideoProfile = 4;

// The plain profile also has a blind copy; the video profile's body, typed
// with LF line breaks, has a line holding a single dot. With `delta` 1 it is
// a configuration update.
std::string NotifyFile(const testsupport::ServerSetting& server, int delta = 0) {
  testsupport::ProfileSetting plain{kPlainProfile}, video{kVideoProfile, "Lobby camera", true, 0};
  plain.to = {"guard@example.com", "chief@example.com"};
  plain.bcc = {"audit@example.com"};
  video.subject = "Motion";
  video.body = "Motion in the lobby.&#x0A;.&#x0A;Look at the still.";
  return managertest::NotifyFile({plain, video}, 10, {server}, "", delta);
}

class FaultInjectionTest : public managertest::ManagerHostTest {
 protected:
  // A transfer tool that records its process id ("tool-pids") and its
  // arguments ("args"), copies the file it sends ("sent.eml") and then runs
  // `run`. The capability probe ("-V") goes to curl at once.
  std::string ToolScript(const std::string& run = "curl") {
    const std::string path = dir().File("transfer-tool"), d = dir().path() + "/";
    testsupport::WriteFile(
        path, "#!/bin/sh\nif [ \"$1\" = -V ]; then exec curl \"$@\"; fi\necho $$ >> '" + d +
                  "tool-pids'\necho \"$@\" > '" + d +
                  "args'\nfor a; do [ \"$p\" = -T ] && cp \"$a\" '" + d +
                  "sent.eml'; p=$a; done\nexec " + run + " \"$@\"\n");
    chmod(path.c_str(), 0755);
    return path;
  }

  // Writes "notify.xml" for `server`, makes the host with `transferTool`
  // (whose every start of a program it takes and never answers, with
  // `swallowStarts`), starts it and describes a camera whose alarms notify
  // the video profile.
  void Start(const testsupport::ServerSetting& server, const std::string& transferTool,
             bool swallowStarts = false) {
    ASSERT_TRUE(testsupport::WriteFile("notify.xml", NotifyFile(server)));
    Options().transferTool = transferTool;
    clock().SetFreeBytes(uint64_t{1} << 40);
    CreateHost();
    if (swallowStarts) host().SetHandler(hx::core::kClassProcess, [](auto&) { return 0; });
    std::string error;
    ASSERT_TRUE(host().Start(&error)) << error;
    refhost::SystemDescription system;
    system.cameras = {
        {"Lobby", managertest::kEncoders, 1, 0, {{0, refhost::kStandardJpeg, 320, 240, {}}}}};
    system.events = {
        {7, 0, refhost::EventSourceRef::Camera(managertest::kEncoders, 1, 0), {kVideoProfile}}};
    SendSystem(system);
  }

  // A camera alarm for the video profile after some JPEG frames holding
  // stills of `stillBytes` (after a frame header of 32 bytes).
  void AlarmWithVideo(uint32_t stillBytes = 2968) {
    PushFrames(managertest::Id(1), 5, 1, 40, 32 + stillBytes);
    SendAlarm(kVideoProfile, 1, 7);
  }

  bool WaitForStatus(int status, size_t count) {
    return host().Requests().WaitFor(
        [&](const auto&) {
          size_t found = 0;
          for (const auto& report : host().Config().StatusReports())
            found += report.status == status;
          return found >= count;
        },
        60s);
  }

  // How many message files wait in the data directory.
  static size_t MessageFiles() {
    std::error_code missing;
    return std::count_if(std::filesystem::directory_iterator("data", missing), {}, [](auto& entry) {
      return entry.path().filename().string().rfind("notify-mail-", 0) == 0;
    });
  }

  // Stops the host; no message file may be left, every frame buffer must be
  // back and every program the transfer tool started must be gone (reaped,
  // not a zombie).
  void ExpectNothingLeftBehind() {
    ExpectFramesReturned();
    EXPECT_EQ(MessageFiles(), 0u);
    std::istringstream pids(testsupport::ReadFile(dir().File("tool-pids")));
    for (int pid; pids >> pid;) {
      EXPECT_EQ(kill(pid, 0), -1) << "transfer tool process " << pid << " left behind";
      EXPECT_EQ(errno, ESRCH);
    }
  }
};

// Plain, secured and authenticated servers (which take no message without
// the TLS or the login they require). Every byte of the composed file
// arrives as composed (SMTP ends the data with a line break, which curl adds
// when the file does not end with one) and the delivered file is removed.
// The password goes to curl on its standard input, never on a command line;
// a refused login (curl's 67) is dropped, not retried: its file goes too.
TEST_F(FaultInjectionTest, DeliveryOverEachTransport) {
  using Mode = SmtpTestServer::Mode;
  // Mode, useSsl, user and password as notify.xml writes it; the server wants s3cr"et.
  const std::tuple<Mode, int, std::string, std::string> cases[] = {
      {Mode::kPlain, 0, "", ""},
      {Mode::kStartTls, 2, "desk", "s3cr&quot;et"},
      {Mode::kSmtps, 1, "desk", "s3cr&quot;et"},
      {Mode::kPlain, 0, "desk", "s3cr-wrong"}};
  for (const auto& [mode, useSsl, user, password] : cases) {
    SCOPED_TRACE(password);
    const bool delivered = password != "s3cr-wrong";
    SmtpTestServer smtp(SmtpTestServer::Options{mode, user, "s3cr\"et"});
    Start({smtp.port(), useSsl, user, password}, ToolScript());
    SendAlarm(kPlainProfile, 1);
    ASSERT_TRUE(WaitForStatus(delivered ? 0 : 1, 1));
    const std::vector<testsupport::ReceivedMail> mails = smtp.Messages();
    ASSERT_EQ(mails.size(), delivered ? 1u : 0u);
    for (const auto& mail : mails) {
      EXPECT_EQ(mail.data, testsupport::ReadFile(dir().File("sent.eml")) + "\r\n");
      EXPECT_EQ(mail.rcptTos, (std::vector<std::string>{"guard@example.com", "chief@example.com",
                                                        "audit@example.com"}));
    }
    EXPECT_EQ(host().Log().Contains("Notification attempt return code= 67"), !delivered);
    EXPECT_EQ(testsupport::ReadFile(dir().File("args")).find("s3cr"), std::string::npos);
    ExpectNothingLeftBehind();
  }
}

// Failed messages are queued and delivered once the server is back. A
// configuration update discards every queued message with its file.
TEST_F(FaultInjectionTest, SmtpDownQueuesAndDeliversWhenItIsBack) {
  SmtpTestServer smtp;
  smtp.Stop();
  Start({smtp.port()}, ToolScript());
  SendAlarm(kPlainProfile, 1);
  AlarmWithVideo();
  ASSERT_TRUE(WaitForStatus(1, 2));
  EXPECT_EQ(MessageFiles(), 2u) << "failed messages are kept for retry";
  EXPECT_TRUE(
      host().Log().Contains("Failed to send notification using profile Lobby camera.  "
                            "This message will be retried"));

  // The worker polls its retry queue in real time: each step of the clock
  // gets a moment.
  smtp.Start();
  for (int i = 0; i < 40 && smtp.Messages().size() < 2; ++i) {
    clock().Advance(30s);
    smtp.WaitForMessages(2, 500ms);
  }
  ASSERT_TRUE(WaitForStatus(0, 2));
  const auto mails = smtp.Messages();
  EXPECT_NE(mails.at(0).data.find("Lobby.jpg") == std::string::npos,
            mails.at(1).data.find("Lobby.jpg") == std::string::npos)
      << "the still goes with one of the two";

  smtp.Stop();
  SendAlarm(kPlainProfile, 1);
  ASSERT_TRUE(WaitForStatus(1, 3));
  host().SendConfigurationUpdate(NotifyFile({smtp.port()}, 1));
  ASSERT_TRUE(
      WaitForLog("Clearing retry notifications queue. 1 failed notifications will be discarded"));
  ExpectNothingLeftBehind();
}

// A mail server hardened against SMTP smuggling takes nothing but CR LF as a
// line end. Postfix so configured relays a message with a 1 MiB still, and
// what arrives reads as what the module composed.
TEST_F(FaultInjectionTest, MailServerRefusingBareLineFeeds) {
  SmtpTestServer smtp;
  testsupport::PostfixRelay postfix(smtp.port());
  Start({postfix.port()}, ToolScript());
  AlarmWithVideo(1048576);
  ASSERT_TRUE(smtp.WaitForMessages(1));
  const std::string received = dir().File("received.eml"), sent = dir().File("sent.eml");
  ASSERT_TRUE(testsupport::WriteFile(received, smtp.Messages()[0].data));
  EXPECT_EQ(testsupport::MailParts(received),
            "subject Motion\nattachment Lobby.jpg image/jpeg 1048576\n");
  EXPECT_EQ(testsupport::ReadFile(received + ".parts/body.txt"),
            "Motion in the lobby.\n.\nLook at the still.");
  testsupport::MailParts(sent);
  EXPECT_TRUE(testsupport::ReadFile(received + ".parts/Lobby.jpg") ==
              testsupport::ReadFile(sent + ".parts/Lobby.jpg"));
  ExpectNothingLeftBehind();
}

// The transfer tool is missing, the host takes every start of a program and
// never answers it (not even the capability probe's at Open), or the tool
// never ends and the host stops, with Close first or with Unload alone, which
// must stop and wait for the lent threads as Close would before it frees what
// they use. Each delivery fails (at once, when the answer is overdue, or at
// the stop), none is retried, and the stop is prompt.
TEST_F(FaultInjectionTest, TransferToolThatCannotRunOrDoesNotEnd) {
  enum Tool { kMissing, kSwallowed, kEndless };
  const std::pair<Tool, bool> cases[] = {
      {kMissing, true}, {kSwallowed, true}, {kEndless, true}, {kEndless, false}};
  for (const auto& [tool, closeBeforeUnload] : cases) {
    SCOPED_TRACE(testing::Message() << tool << closeBeforeUnload);
    SmtpTestServer smtp;
    clock().SetProcessStartTimeout(std::chrono::milliseconds(300));
    Options().closeBeforeUnload = closeBeforeUnload;
    Start({smtp.port()},
          tool == kMissing ? dir().File("no-such-dir/curl")
                           : ToolScript(tool == kEndless ? "sleep 600 #" : "curl"),
          tool == kSwallowed);
    if (tool != kEndless) SendAlarm(kPlainProfile, 1);
    AlarmWithVideo();
    if (tool == kEndless) {
      ASSERT_TRUE(PollUntil([&] { return testsupport::FileExists(dir().File("tool-pids")); }, 30s));
    } else {
      ASSERT_TRUE(WaitForStatus(1, 2));
      EXPECT_FALSE(host().Log().Contains("This message will be retried"));
    }
    const auto start = std::chrono::steady_clock::now();
    ExpectNothingLeftBehind();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "the worker was released";
    EXPECT_TRUE(
        host().Log().Contains("Failed to execute curl smtp operation using server local. "
                              "(Profile Description: Lobby camera)"));
    EXPECT_EQ(host().Log().Contains("The host did not answer the start of ./curl within 300 ms"),
              tool == kSwallowed);
    EXPECT_TRUE(smtp.Messages().empty());
    std::filesystem::remove(dir().File("tool-pids"));
  }
}

}  // namespace
