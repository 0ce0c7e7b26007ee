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

// A configuration of every element and attribute (see its comment) is
// written in its order, and what is posted reads back to itself.
TEST_F(NotifyCfgTest, WritesElementsAndAttributesInTheirOrderAndReadsThemBack) {
  const std::string posted =
      testsupport::ReadFile(ALERTMOD_CONFIG_TESTDATA "/rich_config_posted.xml");
  NotifyCfg config;
  ASSERT_TRUE(
      ParseText(config, testsupport::ReadFile(ALERTMOD_CONFIG_TESTDATA "/rich_config.xml")));
  config.SetSmtpsAvailable(true);
  EXPECT_EQ(Compact(config, true), posted);
  NotifyCfg stored;  // through the protected passwords of the file
  stored.SetSmtpsAvailable(true);
  ASSERT_TRUE(ParseText(stored, Compact(config)));
  EXPECT_EQ(Compact(stored, true), posted);
  EXPECT_TRUE(m_errors.empty());
}

// Nothing is read before these are refused.
TEST_F(NotifyCfgTest, RejectsOtherModulesAndIncompleteElements) {
  NotifyCfg config;
  const char* const rejected[] = {
      "<Trellan/>", "<Trellan><Notify ID='786432x'><Servers/><Profiles/></Notify></Trellan>",
      "<Trellan><Other><Notify ID='786432'><Servers/><Profiles/></Notify></Other></Trellan>"};
  for (const char* text : rejected) EXPECT_FALSE(ParseText(config, text)) << text;
  // Unreadable limits (not a 32-bit decimal) leave the current values; the
  // byte limit does not go below 0. Plain limits reach the video buffer and
  // the work items, and a huge one is clamped, as the configuration commands,
  // system and alarm documents tests show.
  EXPECT_TRUE(
      ParseNotify(config, "<Servers/><Profiles/>",
                  "MaxRetryQueue='2147483648' EmailSizeLimitMB='0x1' MaxRetrySeconds=' +42 '"));
  EXPECT_EQ(config.MaxRetryQueue(), 100);
  EXPECT_EQ(config.EmailSizeLimitMB(), 10);
  EXPECT_EQ(config.MaxRetrySeconds(), 42);
  ASSERT_TRUE(ParseNotify(config, "<Servers/><Profiles/>", "EmailSizeLimitMB='-2147483648'"));
  EXPECT_EQ(config.EmailSizeLimitBytes(), 0);
}

TEST_F(NotifyCfgTest, AutomaticIdentifiersFollowTheLargerCounter) {
  const std::string profiles = "<Servers/><Profiles autoincrement='7'>" + Profile("ID='0'") +
                               Profile("ID='0'") + Profile("ID='3'") + "</Profiles>";
  // The counter before, the identifiers and the counter after. It stops at
  // the largest identifier: the second automatic profile then replaces the
  // first, and nothing overflows.
  constexpr int32_t kLargest = std::numeric_limits<int32_t>::max();
  const std::tuple<int32_t, std::vector<int32_t>, int32_t> cases[] = {
      {1, {3, 7, 8}, 9}, {10, {3, 10, 11}, 12}, {kLargest, {3, kLargest}, kLargest}};
  for (const auto& [before, expectedIds, after] : cases) {
    NotifyCfg config;
    ASSERT_TRUE(ParseNotify(
        config, "<Servers/><Profiles autoincrement='" + std::to_string(before) + "'/>"));
    ASSERT_TRUE(ParseNotify(config, profiles));
    std::vector<int32_t> ids;
    for (const auto& entry : config.Profiles()) ids.push_back(entry.first);
    EXPECT_EQ(ids, expectedIds) << before;
    EXPECT_EQ(config.NextProfileId(), after) << before;
  }
  // A skipped automatic profile still spends its identifier.
  NotifyCfg config;
  ASSERT_TRUE(ParseProfiles(
      config, "<smtp ID='0' description='' from=''><to>x</to></smtp>" + Profile("ID='0'")));
  ASSERT_EQ(config.Profiles().size(), 1u);
  EXPECT_NE(config.FindProfile(2), nullptr);
  EXPECT_EQ(config.NextProfileId(), 3);
}

// A profile of ID 2 beside a valid one of ID 9, and what is kept of it: its
// attach flag ("a") and placeholders ("p"), or nothing.
TEST_F(NotifyCfgTest, ProfileChecksAndFlags) {
  const std::pair<std::string, std::string> cases[] = {
      {Profile("ID='two'"), "dropped"},
      {"<smtp ID='2' from='' subject=''><to>x</to></smtp>", "dropped"},
      {Profile("ID='2'", "<cc>x</cc>"), "dropped"},
      {Profile("ID='2'", "<to>  </to>"), "dropped"},
      {Profile("ID='2'", "<to>x</to><body>a</body><cc>c</cc><body>b</body>"), "dropped"},
      {Profile("ID='2'", "<to>x</to><body/>"), ""},
      // Attach is only "1"; a brace in the subject or the body marks
      // placeholders.
      {"<smtp ID='2' description='' from='' subject='{x}' attach='1'><to>x</to></smtp>", "ap"},
      {Profile("ID='2' attach='+1'"), "a"},
      {Profile("ID='2' attach='2'", "<to>x</to><body>{x}</body>"), "p"},
  };
  for (const auto& [text, kept] : cases) {
    NotifyCfg config;
    ASSERT_TRUE(ParseProfiles(config, text + Profile("ID='9'")));
    const NotifyProfile* p = config.FindProfile(2);
    EXPECT_EQ(p ? std::string(p->attach ? "a" : "") + (p->hasPlaceholders ? "p" : "") : "dropped",
              kept)
        << text;
    EXPECT_NE(config.FindProfile(9), nullptr) << text;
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

// The address (null: an empty Web element), then the host, port, address and
// plain host flag.
TEST_F(NotifyCfgTest, NormalizesWebAddresses) {
  const std::tuple<const char*, const char*, const char*, const char*, bool> cases[] = {
      {nullptr, "", "", "", true},
      {"HtTpS://192.168.1.5:8443", "192.168.1.5", "8443", "192.168.1.5:8443", true},
      {"[fe80::1]:81", "fe80::1", "81", "[fe80::1]:81", false},
      {"fe80::1", "fe80::1", "80", "fe80::1", false},
      {"ftp://box", "ftp", "//box", "ftp://box", true},
      {"]:1:2", "", "1:2", "[]:1:2", false}};
  for (const auto& [text, host, port, address, plainHost] : cases) {
    NotifyCfg config;
    ASSERT_TRUE(ParseNotify(config, "<Web address='previous:1'/><Servers/><Profiles/>"));
    ASSERT_TRUE(
        ParseNotify(config, (text ? "<Web address='" + std::string(text) + "'/>" : "<Web/>") +
                                "<Servers/><Profiles/>"));
    const auto& web = config.Web();
    EXPECT_EQ(std::tie(web.host, web.port, web.address, web.plainHost),
              std::make_tuple(host, port, address, plainHost))
        << (text != nullptr ? text : "(empty)");
  }
  // A missing Web element keeps the address.
  NotifyCfg config;
  ASSERT_TRUE(ParseNotify(config, "<Web address='a:1'/><Servers/><Profiles/>"));
  ASSERT_TRUE(ParseNotify(config, "<Servers/><Profiles/>"));
  EXPECT_EQ(config.Web().address, "a:1");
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
