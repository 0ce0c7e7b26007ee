// The configuration through the reference host: "notify.xml" at Open, the
// documents posted to the host, passwords under the host's real AES service,
// configuration updates with their status reports, second reviewer mode and
// the SMTPS probe with the real curl.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "host/password_service.h"
#include "tests/support/host_fixture.h"

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

constexpr char kPassword[] = "Pa55-w0rd!xyzzy";

// A Notify element of `servers` and `profiles`.
std::string Notify(const std::string& servers, const std::string& profiles) {
  return "<Notify ID=\"786432\"><Servers>" + servers + "</Servers><Profiles>" + profiles +
         "</Profiles></Notify>";
}

std::string Server(const std::string& description, const std::string& password = "pw") {
  return "<smtp description=\"" + description +
         "\" address=\"mail.example\" port=\"587\"><Authentication username=\"u\" password=\"" +
         password + "\"/></smtp>";
}

std::string Profile(int id, const std::string& from = "cam@example",
                    const std::string& subject = "Alarm", const std::string& extra = "") {
  return "<smtp ID=\"" + std::to_string(id) + "\" description=\"P" + std::to_string(id) +
         "\" from=\"" + from + "\" subject=\"" + subject + "\" " + extra +
         "><to>ops@example</to></smtp>";
}

class ConfigCommandsTest : public testsupport::ModuleHostTest {
 protected:
  // Applies a configuration update on the dispatcher, as IOCTL code 2 would.
  int32_t ApplyUpdate(const std::string& notify) {
    return ApplyDocument("ApplyConfigurationUpdate", refhost::ConfigurationUpdateDocument(notify));
  }
  int32_t ApplyReviewer(const std::string& enabled) {
    return ApplyDocument("ApplySecondReviewer",
                         "<Trellan Delta=\"0\"><Users><SecondReviewer Enabled=\"" + enabled +
                             "\"/></Users></Trellan>");
  }
  bool Posts(const std::string& text) {
    return host().Config().Configuration().find(text) != std::string::npos;
  }
  size_t PostCount() { return host().Config().ConfigurationCount(); }
  bool Logged(const std::string& fragment) { return host().Log().Contains(fragment); }
  // Everything the host and the disk hold that a password must not appear in.
  void ExpectPasswordNowhereInClear() {
    for (const char* file : {"notify.xml", "notify.xml.pending", "host.log"}) {
      EXPECT_EQ(ReadFile(file).find(kPassword), std::string::npos) << file;
    }
    EXPECT_FALSE(Logged(kPassword));
  }
};

TEST_F(ConfigCommandsTest, MissingOrUnusableFileIsReplacedByTheDefaults) {
  const std::string defaults = ReadFile(ALERTMOD_TESTS_DIR "/default_notify.xml");
  const std::string script = dir().File("fake-curl");
  ASSERT_TRUE(WriteFile(script, "#!/bin/sh\necho 'Protocols: http smtp'\n"));
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  // The file found, and the transfer tool: SMTPS is offered only when the
  // tool lists it.
  const std::pair<std::string, std::string> cases[] = {
      {"", "curl"}, {"<?xml ?><Trellan><Notify ID=\"786432\"><Servers>& oops", script}};
  for (const auto& [file, tool] : cases) {
    SCOPED_TRACE(tool);
    std::remove("notify.xml");
    ASSERT_TRUE(file.empty() || WriteFile("notify.xml", file));
    Options().transferTool = tool;
    StartHost();
    EXPECT_TRUE(
        Logged("Either no configuration or an improper configuration was found, "
               "continuing with empty configuration."));
    const std::string expected =
        tool == "curl" ? defaults : std::regex_replace(defaults, std::regex(" SSL=\"2\""), "");
    EXPECT_EQ(ReadFile("notify.xml"), expected);
    // An unusable file is kept aside before the defaults are written.
    EXPECT_EQ(Logged("was kept as notify.xml.rejected"), !file.empty());
    EXPECT_EQ(ReadFile("notify.xml.rejected"), file);
    // The module description comes first, then the configuration.
    auto documents = host().Requests().OfClass(hx::core::kClassDocument);
    ASSERT_EQ(documents.size(), 2u);
    EXPECT_EQ(documents[0].bytes,
              "<?xml ?><Trellan Delta=\"0\"><Modules><Module Name=\"Alertmod\" ID=\"786432\" "
              "Version=\"25.1.6.0\" /></Modules></Trellan>");
    EXPECT_EQ(documents[1].bytes, std::regex_replace(expected, std::regex("\n *"), ""));
    host().Stop();
  }
}

// The host's answers that refuse a password are told apart by
// alertmod/config/credentials_test.cpp; here one refusal shows what is saved.
TEST_F(ConfigCommandsTest, PasswordIsProtectedOnDiskClearForTheHostAndOutlivesFailedSaves) {
  Options().logFile = "host.log";
  // Written by hand on Windows: the line ends in values read as LF.
  ASSERT_TRUE(WriteFile("notify.xml", "<?xml ?>\r\n<Trellan>\r\n" +
                                          Notify(Server("main", kPassword),
                                                 Profile(1, "cam@example", "Two\r\nlines\rthree")) +
                                          "\r\n</Trellan>\r\n"));
  StartHost();
  EXPECT_TRUE(Posts("subject=\"Two&#x0A;lines&#x0A;three\""));
  EXPECT_TRUE(Posts(std::string(" password=\"") + kPassword + "\""));
  EXPECT_FALSE(Posts("encrypt"));
  ExpectPasswordNowhereInClear();
  // An update with the same password keeps it protected on disk.
  ASSERT_EQ(ApplyUpdate(Notify(Server("main", kPassword), Profile(1, "x@example"))), 1);
  ExpectPasswordNowhereInClear();

  refhost::PasswordService keys(Options().hostKeyFile);
  host().SetHandler(hx::core::kClassCrypto, [&](hx::core::HostRequest& r) {
    return r.code == hx::core::kCodeEncrypt ? refhost::PasswordService::kCipherFailure
                                            : keys.Handle(r);
  });
  ASSERT_EQ(ApplyUpdate(Notify(Server("main", kPassword), Profile(1, "new@example"))), 1);
  EXPECT_TRUE(Logged("notify.xml keeps the one stored before."));
  // A server with nothing stored yet: the file stays as it was.
  const std::string saved = ReadFile("notify.xml");
  ASSERT_EQ(ApplyUpdate(Notify(Server("main", kPassword) + Server("spare"), Profile(1))), 1);
  EXPECT_TRUE(
      Logged("The password of SMTP server spare could not be protected; notify.xml is "
             "left unchanged."));
  EXPECT_EQ(ReadFile("notify.xml"), saved);
  host().Stop();

  // A restart under the same host key reads the stored password back.
  StartHost();
  EXPECT_TRUE(Posts(std::string(" password=\"") + kPassword + "\""));
  EXPECT_TRUE(Posts("new@example"));
}

TEST_F(ConfigCommandsTest, UpdatesReportTheProfilesWhoseStatusNoLongerApplies) {
  const std::string servers = Server("main") + Server("spare");
  // name, update, the reports it brings
  const std::tuple<const char*, std::string, std::vector<std::pair<int32_t, int32_t>>> cases[] = {
      {"subject only", Notify(servers, Profile(1, "cam@example", "Other") + Profile(2)), {}},
      {"profile added", Notify(servers, Profile(1) + Profile(2) + Profile(5)), {{5, -1}}},
      {"sender changed", Notify(servers, Profile(1) + Profile(2, "new@example")), {{2, -1}}},
      {"one server equal",
       Notify(Server("main") + Server("spare", "new"), Profile(1) + Profile(2)),
       {}},
      {"servers reordered", Notify(Server("spare") + Server("main"), Profile(1) + Profile(2)), {}},
      {"passwords changed",
       Notify(Server("main", "new") + Server("spare", "new"), Profile(1) + Profile(2)),
       {{1, -1}, {2, -1}}},
      {"server removed", Notify(Server("main"), Profile(2) + Profile(1)), {{1, -1}, {2, -1}}},
  };
  for (const auto& [name, notify, reports] : cases) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(WriteFile("notify.xml",
                          "<Trellan>" + Notify(servers, Profile(1) + Profile(2)) + "</Trellan>"));
    StartHost();
    clock().Reset(0x10000, 1767225600);
    const size_t posts = PostCount();
    ASSERT_EQ(ApplyUpdate(notify), 1);
    std::vector<std::pair<int32_t, int32_t>> sent;
    for (const auto& r : host().Config().StatusReports()) {
      sent.emplace_back(r.id, r.status);
      EXPECT_EQ(r.time, 1767225600);
    }
    EXPECT_EQ(sent, reports);
    EXPECT_EQ(PostCount(), posts + 1);
    host().Stop();
  }
}

TEST_F(ConfigCommandsTest, RejectedUpdatesKeepTheirLimitsAndSecondReviewerWithdrawsAttachments) {
  const std::string attaching = Notify(Server("main"), Profile(1, "a@b", "s", "attach=\"1\""));
  ASSERT_TRUE(WriteFile("notify.xml", "<Trellan>" + attaching + "</Trellan>"));
  StartHost();
  const size_t posts = PostCount();
  const std::string rejected[] = {
      "<Notify ID=\"786433\" MaxRetryQueue=\"7\"><Servers/><Profiles/></Notify>",
      "<Notify ID=\"786432\" MaxRetryQueue=\"5\"><Servers/></Notify>",
      "<Notify ID=\"786432\" EmailSizeLimitMB=\"1\" MaxRetrySeconds=\"60\"><Profiles/></Notify>",
  };
  for (const std::string& notify : rejected) EXPECT_EQ(ApplyUpdate(notify), 0) << notify;
  EXPECT_EQ(PostCount(), posts);
  EXPECT_TRUE(host().Config().StatusReports().empty());
  // The video buffer follows the new size limit at once.
  EXPECT_EQ(State().videoBufferMaxBytes, 1048576u);

  // The next post shows the limits with the servers and profiles of before,
  // and no attachments any more.
  EXPECT_EQ(ApplyReviewer("1"), 1);
  for (const char* text : {" MaxRetryQueue=\"5\"", " MaxRetrySeconds=\"60\"",
                           " EmailSizeLimitMB=\"1\"", "description=\"main\"", "description=\"P1\"",
                           " SupportsAttach=\"0\" SupportsVideoAttach=\"0\"", " attach=\"0\""}) {
    EXPECT_TRUE(Posts(text)) << text;
  }
  EXPECT_TRUE(Logged("Disabled all attachments for second reviewer mode."));
  EXPECT_NE(ReadFile("notify.xml").find(" attach=\"0\""), std::string::npos);
  // The same setting again changes nothing and posts nothing.
  EXPECT_EQ(ApplyReviewer("7"), 0);
  EXPECT_EQ(PostCount(), posts + 1);
  // An update asking for attachments meanwhile does not get them.
  ASSERT_EQ(ApplyUpdate(attaching), 1);
  EXPECT_TRUE(Posts(" attach=\"0\""));
  // Turning the mode off posts again but does not bring attachments back.
  EXPECT_EQ(ApplyReviewer("0"), 1);
  EXPECT_EQ(PostCount(), posts + 3);
  EXPECT_TRUE(Posts(" SupportsAttach=\"1\"") && Posts(" attach=\"0\""));
  // Documents without a readable setting are passed over.
  EXPECT_EQ(ApplyReviewer("yes"), 0);
  EXPECT_EQ(ApplyDocument("ApplySecondReviewer", "<Trellan><Users/></Trellan>"), 0);
  EXPECT_EQ(PostCount(), posts + 3);
}

}  // namespace
