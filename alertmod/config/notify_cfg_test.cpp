#include "alertmod/config/notify_cfg.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "alertmod/config/module_replies.h"
#include "tests/support/fake_host.h"
#include "tests/support/temp_dir.h"

namespace hx {
namespace {

// A profile with every required attribute; `attributes` are added.
std::string Profile(const std::string& attributes = "ID='1'",
                    const std::string& inner = "<to>x</to>") {
  return "<smtp " + attributes + " description='' from='' subject=''>" + inner + "</smtp>";
}

class NotifyCfgTest : public ::testing::Test {
 protected:
  NotifyCfgTest() {
    // A host password service that "encrypts" by XOR: the protected text of
    // anything but the marker decrypts to a text without it.
    m_host.SetHandler(core::kClassCrypto, [](core::HostRequest& request) {
      auto* buffer = static_cast<char*>(request.data);
      for (int32_t i = 0; i < request.extValue; ++i) buffer[i] ^= 0x5A;
      return 0;
    });
    m_services.callback = m_host.callback();
    m_services.errorSink = [this](const std::string& text) { m_errors.push_back(text); };
    // Stands in for the template vocabulary: any brace marks a placeholder.
    m_services.hasPlaceholders = [](const std::string& text) {
      return text.find('{') != std::string::npos;
    };
  }

  // Parses `notifyBody` as the content of a Notify element with the module's ID.
  bool ParseNotify(NotifyCfg& config, const std::string& notifyBody,
                   const std::string& notifyAttributes = "") {
    return ParseText(config, "<Trellan Delta=\"1\"><Notify ID=\"786432\" " + notifyAttributes +
                                 ">" + notifyBody + "</Notify></Trellan>");
  }
  // Parses `profiles` as the content of the Profiles element, without servers.
  bool ParseProfiles(NotifyCfg& config, const std::string& profiles) {
    return ParseNotify(config, "<Servers/><Profiles>" + profiles + "</Profiles>");
  }
  bool ParseText(NotifyCfg& config, const std::string& text) {
    TiXmlDocument document;
    document.Parse(text.c_str());
    EXPECT_FALSE(document.Error()) << text;
    return config.Parse(document, m_services);
  }
  // The document written to disk, or with `reveal` the one posted to the host.
  std::string Compact(const NotifyCfg& config, bool reveal = false) {
    TiXmlDocument document;
    BuildConfigDocument(document, config, m_services);
    EXPECT_TRUE(!reveal || RevealPasswords(document, m_services));
    return PrintCompact(document);
  }

  testsupport::FakeHost m_host;
  ConfigServices m_services;
  std::vector<std::string> m_errors;
};

// A configuration of every element and attribute; see its comment.
std::string RichConfig() {
  return testsupport::ReadFile(ALERTMOD_CONFIG_TESTDATA "/rich_config.xml");
}

// Everything is written in its order, and what is posted reads back to itself.
TEST_F(NotifyCfgTest, WritesElementsAndAttributesInTheirOrderAndReadsThemBack) {
  const std::string posted =
      testsupport::ReadFile(ALERTMOD_CONFIG_TESTDATA "/rich_config_posted.xml");
  NotifyCfg config;
  ASSERT_TRUE(ParseText(config, RichConfig()));
  config.SetSmtpsAvailable(true);
  EXPECT_EQ(Compact(config, true), posted);
  NotifyCfg stored;  // through the protected passwords of the file
  stored.SetSmtpsAvailable(true);
  ASSERT_TRUE(ParseText(stored, Compact(config)));
  EXPECT_EQ(Compact(stored, true), posted);
  EXPECT_EQ(stored.Servers()[0].password, "s3cr\"t & more");
  EXPECT_EQ(stored.FindProfile(3)->body, "Line 1\r\nLine 2\ttab <x>");
  EXPECT_TRUE(m_errors.empty());
}

TEST_F(NotifyCfgTest, RejectsOtherModulesAndIncompleteElements) {
  const char* const texts[] = {
      "<Trellan/>",
      "<Trellan><Notify ID='786432x'><Servers/><Profiles/></Notify></Trellan>",
      "<Trellan><Other><Notify ID='786432'><Servers/><Profiles/></Notify></Other></Trellan>",
  };
  for (const char* text : texts) {
    NotifyCfg config;
    ASSERT_TRUE(ParseText(config, RichConfig()));
    std::string before = Compact(config);
    EXPECT_FALSE(ParseText(config, text)) << text;
    EXPECT_EQ(Compact(config), before) << text;
  }
  // Unreadable limits leave the current values; the byte limit of extreme
  // ones neither overflows nor goes below 0. Plain limits reach the video
  // buffer and the work items, where the configuration commands and alarm
  // documents tests show them.
  NotifyCfg config;
  EXPECT_TRUE(
      ParseNotify(config, "<Servers/><Profiles/>", "MaxRetryQueue='many' EmailSizeLimitMB=''"));
  EXPECT_EQ(config.MaxRetryQueue(), 100);
  EXPECT_EQ(config.EmailSizeLimitMB(), 10);
  for (const int32_t megabytes : {INT32_MAX, INT32_MIN}) {
    ASSERT_TRUE(ParseNotify(config, "<Servers/><Profiles/>",
                            "EmailSizeLimitMB='" + std::to_string(megabytes) + "'"));
    EXPECT_EQ(config.EmailSizeLimitMB(), megabytes);
    EXPECT_EQ(config.EmailSizeLimitBytes(), megabytes > 0 ? kMaxEmailSizeLimitBytes : 0);
  }
}

TEST_F(NotifyCfgTest, AutomaticIdentifiersFollowTheLargerCounter) {
  const std::string profiles = "<Servers/><Profiles autoincrement='7'>" + Profile("ID='0'") +
                               Profile("ID='0'") + Profile("ID='3'") + "</Profiles>";
  struct Case {
    int32_t counterBefore;
    std::vector<int32_t> ids;
    int32_t counterAfter;
  };
  // The counter stops at the largest identifier: the second automatic
  // profile then replaces the first, and nothing overflows.
  constexpr int32_t kLargest = std::numeric_limits<int32_t>::max();
  const Case cases[] = {
      {1, {3, 7, 8}, 9}, {10, {3, 10, 11}, 12}, {kLargest, {3, kLargest}, kLargest}};
  for (const Case& c : cases) {
    NotifyCfg config;
    ASSERT_TRUE(ParseNotify(
        config, "<Servers/><Profiles autoincrement='" + std::to_string(c.counterBefore) + "'/>"));
    ASSERT_TRUE(ParseNotify(config, profiles));
    std::vector<int32_t> ids;
    for (const auto& entry : config.Profiles()) ids.push_back(entry.first);
    EXPECT_EQ(ids, c.ids) << c.counterBefore;
    EXPECT_EQ(config.NextProfileId(), c.counterAfter) << c.counterBefore;
  }
  // A skipped automatic profile still spends its identifier.
  NotifyCfg config;
  ASSERT_TRUE(ParseProfiles(
      config, "<smtp ID='0' description='' from=''><to>x</to></smtp>" + Profile("ID='0'")));
  ASSERT_EQ(config.Profiles().size(), 1u);
  EXPECT_NE(config.FindProfile(2), nullptr);
  EXPECT_EQ(config.NextProfileId(), 3);
}

TEST_F(NotifyCfgTest, ProfileChecksAndFlags) {
  struct Case {
    std::string profile;  // of ID 2, beside a valid one of ID 9
    bool kept;
    bool attach = false;
    bool placeholders = false;
  };
  const Case cases[] = {
      {Profile("ID='2'"), true},
      {Profile("ID='two'"), false},
      {"<smtp ID='2' from='' subject=''><to>x</to></smtp>", false},
      {Profile("ID='2'", "<cc>x</cc>"), false},
      {Profile("ID='2'", "<to>  </to>"), false},
      {Profile("ID='2'", "<to>x</to><body>a</body><cc>c</cc><body>b</body>"), false},
      {Profile("ID='2'", "<to>x</to><body/>"), true},
      // Attach is only "1"; a brace in the subject or the body marks
      // placeholders.
      {"<smtp ID='2' description='' from='' subject='{x}' attach='1'><to>x</to></smtp>", true, true,
       true},
      {Profile("ID='2' attach='+1'"), true, true},
      {Profile("ID='2' attach='2'", "<to>x</to><body>{x}</body>"), true, false, true},
  };
  for (const Case& c : cases) {
    NotifyCfg config;
    ASSERT_TRUE(ParseProfiles(config, c.profile + Profile("ID='9'")));
    const NotifyProfile* profile = config.FindProfile(2);
    ASSERT_EQ(profile != nullptr, c.kept) << c.profile;
    EXPECT_TRUE(!profile ||
                (profile->attach == c.attach && profile->hasPlaceholders == c.placeholders))
        << c.profile;
    EXPECT_NE(config.FindProfile(9), nullptr) << c.profile;
  }
}

TEST_F(NotifyCfgTest, ResentProfileKeepsAttachVideoAndEdgeButNotThrottle) {
  NotifyCfg config;
  ASSERT_TRUE(ParseProfiles(
      config, Profile("ID='1' attach='1' MaxVideoSeconds='9' EventEdge='2' ThrottleSeconds='60'")));
  ASSERT_TRUE(ParseProfiles(config, Profile("ID='1'") + Profile("ID='2'")));
  for (const int32_t id : {1, 2}) {
    const NotifyProfile& p = *config.FindProfile(id);
    EXPECT_EQ(std::tie(p.attach, p.maxVideoSeconds, p.eventEdge, p.throttleSeconds),
              id == 1 ? std::make_tuple(true, 9, 2, 0) : std::make_tuple(false, 0, 0, 0));
  }
}

TEST_F(NotifyCfgTest, NormalizesWebAddresses) {
  struct Case {
    const char* text;  // null: absent
    const char* host;
    const char* port;
    const char* address;
    bool plainHost;
  };
  const Case cases[] = {
      {nullptr, "", "", "", true},
      {"HtTpS://192.168.1.5:8443", "192.168.1.5", "8443", "192.168.1.5:8443", true},
      {"[fe80::1]:81", "fe80::1", "81", "[fe80::1]:81", false},
      {"fe80::1", "fe80::1", "80", "fe80::1", false},
      {"ftp://box", "ftp", "//box", "ftp://box", true},
      {"]:1:2", "", "1:2", "[]:1:2", false}};
  for (const Case& c : cases) {
    NotifyCfg config;
    config.SetWebAddress("previous:1");
    config.SetWebAddress(c.text);
    const auto& web = config.Web();
    EXPECT_EQ(std::tie(web.host, web.port, web.address, web.plainHost),
              std::make_tuple(c.host, c.port, c.address, c.plainHost))
        << (c.text != nullptr ? c.text : "(absent)");
  }
  // A missing Web element keeps the address, an empty one clears it.
  NotifyCfg config;
  ASSERT_TRUE(ParseNotify(config, "<Web address='a:1'/><Servers/><Profiles/>"));
  ASSERT_TRUE(ParseNotify(config, "<Servers/><Profiles/>"));
  EXPECT_EQ(config.Web().address, "a:1");
  ASSERT_TRUE(ParseNotify(config, "<Web/><Servers/><Profiles/>"));
  EXPECT_EQ(config.Web().address, "");
}

TEST_F(NotifyCfgTest, PreAlarmTableFromFullDocuments) {
  NotifyCfg config;
  const char* const updates[] = {
      "<Trellan><Events><Event ID='1' PreAlarm='5'/><Other ID='2' PreAlarm='6'/>"
      "<Event ID='x' PreAlarm='7'/><Event ID='3'/></Events>"
      "<Later><Event ID='4' PreAlarm='8'/></Later><Empty/></Trellan>",
      "<Trellan><Events><Event ID='1' PreAlarm='9'/></Events></Trellan>",
      "<Other><Events><Event ID='5' PreAlarm='1'/></Events></Other>",
      "<Trellan><Before><Event ID='6' PreAlarm='1'/></Before></Trellan>",
  };
  for (const char* text : updates) {
    TiXmlDocument document;
    document.Parse(text);
    config.UpdatePreAlarm(document);
  }
  EXPECT_EQ(config.PreAlarmTable(), (std::map<int32_t, int32_t>{{1, 9}, {2, 6}, {4, 8}}));
  EXPECT_EQ(config.PreAlarmSeconds(3), 0);
}

TEST_F(NotifyCfgTest, NewPasswordReplacesAnUnreadableOne) {
  NotifyCfg config;
  auto Send = [&](const std::string& authentication) {
    return ParseNotify(config, "<Servers><smtp description='s' address='h'><Authentication " +
                                   authentication + "/></smtp></Servers><Profiles/>");
  };
  ASSERT_TRUE(Send("username='u' password='QUJD' encrypt=''"));
  ASSERT_EQ(config.Servers()[0].unreadablePassword, "QUJD");
  ASSERT_TRUE(Send("username='u' password='new'"));
  EXPECT_EQ(config.Servers()[0].password, "new");
  EXPECT_EQ(config.Servers()[0].unreadablePassword, "");
  // A different account on the server does not inherit the stored text.
  ASSERT_TRUE(Send("username='u' password='QUJD' encrypt='x'"));
  ASSERT_TRUE(Send("username='other'"));
  EXPECT_EQ(config.Servers()[0].unreadablePassword, "");
}

}  // namespace
}  // namespace hx
