#include "alertmod/mail/templates.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>

#include "alertmod/diag/log.h"
#include "tests/support/fake_host.h"
#include "tests/support/web_server.h"

namespace hx {
namespace {

// 2023-11-14 22:13:20 UTC, 23:13:20 in the zone below.
constexpr int64_t kEventTime = 1700000000;
// The zone of the expected texts, set with putenv: the Windows C runtime
// has no setenv.
constexpr char kTimeZone[] = "TZ=CET-1CEST,M3.5.0,M10.5.0/3";
constexpr char kDate[] = "11/14/23";
constexpr char kTime[] = "23:13:20";

class TemplatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    putenv(const_cast<char*>(kTimeZone));
    tzset();
    setlocale(LC_ALL, "C");
    m_item.eventTime = kEventTime;
    m_item.sourceName = "Lobby";
    m_item.systemName = "Main Server";
    m_item.serial = "SN-42";
    m_item.licensedMac = "00:11:22:33:44:55";
    m_item.eventState = "Start";
  }

  // What `subject`, then `body`, of m_item as an event of `eventType` become.
  std::string Expanded(int32_t eventType, const std::string& subject, const std::string& body) {
    NotifyWorkItem item = m_item;
    item.eventType = eventType;
    item.profile.subject = subject;
    item.profile.body = body;
    ExpandTemplates(item, m_host.callback(), std::chrono::seconds(10));
    return item.profile.subject + "|" + item.profile.body;
  }

  testsupport::FakeHost m_host;
  NotifyWorkItem m_item{kWorkItemNotification};
};

TEST_F(TemplatesTest, DateTimePass) {
  auto expanded = [](std::string text, int64_t time = kEventTime) {
    ExpandDateTime(time, text);
    return text;
  };
  EXPECT_EQ(expanded("[{date}]", INT64_MAX), "[]");  // not representable
  // The pass drops every other brace group, whatever it is.
  EXPECT_EQ(expanded("Price {x} at {date}"), std::string("Price  at ") + kDate);
  // A time group with a format is understood once the pass runs.
  EXPECT_EQ(expanded("{time format='%H'} {date}"), std::string("23 ") + kDate);
  EXPECT_EQ(expanded("{date format=\"%A %d.%m.%Y %j\"}"), "Tuesday 14.11.2023 318");
  EXPECT_EQ(expanded("{date format='abc%'}{date format='%e'}"),
            "[invalid format specified][invalid format specified]");
  // A format longer than 79 characters formats to nothing.
  EXPECT_EQ(expanded("{date format='" + std::string(80, 'y') + "'}x"), "x");
  // Unclosed groups stay as written.
  EXPECT_EQ(expanded("a {date} b {c"), std::string("a ") + kDate + " b {c");
}

// Each placeholder but the date and time ones is replaced at its first
// occurrence in the body and in the subject; an inserted value is plain text
// for the later steps. Event types name themselves; health events are
// "Health", and a system health event is its own source.
TEST_F(TemplatesTest, ReplacesFirstOccurrenceOnly) {
  EXPECT_EQ(Expanded(2, "Motion on {source} at {time}", "{source} and {source}"),
            std::string("Motion on Lobby at ") + kTime + "|Lobby and {source}");
  EXPECT_EQ(Expanded(2, "{serial}{serial}", "{system name}/{serial}/{licensed mac}/{event state}"),
            "SN-42{serial}|Main Server/SN-42/00:11:22:33:44:55/Start");
  const std::pair<int32_t, std::string> eventTypes[] = {
      {2, "Video Motion|Lobby"}, {-1, "[Test Event Type]|Lobby"},
      {0, "{event type}|Lobby"}, {8, "Health|Storage"},
      {7, "Health|Lobby"},       {99, "Unknown|Lobby"}};
  for (const auto& [type, text] : eventTypes) {
    EXPECT_EQ(Expanded(type, "{event type}", "{source}"), text);
  }
  m_item.sourceName = "{serial}";
  EXPECT_EQ(Expanded(2, "{serial}", "{source}"), "SN-42|SN-42");
}

// The link goes into the body only, once; nothing listens on the web
// server's port.
TEST_F(TemplatesTest, WebLinkChoices) {
  const std::string port = std::to_string(testsupport::WebServer().port());
  // What the link placeholders of the subject, then the body, become.
  auto expanded = [&](int32_t eventType, uint32_t sourceKey, bool withVideo,
                      const std::string& host = "127.0.0.1") {
    m_item.sourceKey = sourceKey;
    m_item.web.host = host;
    m_item.web.port = port;
    m_item.web.address = "127.0.0.1:" + port;
    m_item.videoSources.clear();
    if (withVideo) m_item.videoSources.push_back(VideoSource{7, "Cam", nullptr});
    return Expanded(eventType, "{weblink}", "see {weblink} and {weblink}");
  };
  auto linked = [](const std::string& link) { return "{weblink}|see " + link + " and {weblink}"; };
  EXPECT_EQ(expanded(2, 5, false, ""), linked("[No Valid Web Server Address]"));
  EXPECT_EQ(expanded(3, 5, false), linked("[Not a Video Source Event]"));  // an input trigger
  EXPECT_EQ(expanded(-1, kTestSourceKey, false), linked("[Web Server Unreachable]"));
  EXPECT_EQ(expanded(3, 5, true), linked("[Web Server Unreachable]"));
  EXPECT_EQ(m_host.LogTexts(LogLevelWarning),
            std::vector<std::string>{"Web Server not configured. No link will be generated"});
}

}  // namespace
}  // namespace hx
