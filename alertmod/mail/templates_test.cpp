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
  }

  NotifyWorkItem Item(int32_t eventType, const std::string& subject, const std::string& body) {
    NotifyWorkItem item(kWorkItemNotification);
    item.eventType = eventType;
    item.eventTime = kEventTime;
    item.sourceName = "Lobby";
    item.systemName = "Main Server";
    item.serial = "SN-42";
    item.licensedMac = "00:11:22:33:44:55";
    item.eventState = "Start";
    item.profile.subject = subject;
    item.profile.body = body;
    return item;
  }

  testsupport::FakeHost m_host;
};

TEST_F(TemplatesTest, HasPlaceholders) {
  for (const char* text : {"a {source} b", "{date format='%Y'}", "{licensed mac}"}) {
    EXPECT_TRUE(HasPlaceholders(text)) << text;
  }
  for (const char* text : {"{time format='%H'}", "{Source}", "{ date}"}) {
    EXPECT_FALSE(HasPlaceholders(text)) << text;
  }
}

TEST_F(TemplatesTest, DateTimePass) {
  struct Case {
    std::string text;
    std::string expected;
    int64_t time = kEventTime;
  };
  const Case cases[] = {
      {"[{date}]", "[]", INT64_MAX},  // not representable
      // The pass drops every other brace group, whatever it is.
      {"Price {x} at {date}", std::string("Price  at ") + kDate},
      {"{ date} {time}", std::string(kDate) + " " + kTime},
      // A time group with a format is understood once the pass runs ...
      {"{time format='%H'} {date}", std::string("23 ") + kDate},
      // ... but does not start it.
      {"{time format='%H'}", "{time format='%H'}"},
      {"{date format=\"%A %d.%m.%Y %j\"}", "Tuesday 14.11.2023 318"},
      {"{date format='%Y%%Q'}", "2023%Q"},
      {"{date format='abc%'}{date format='%e'}",
       "[invalid format specified][invalid format specified]"},
      // A format longer than 79 formats to nothing.
      {std::string("{date format='") + std::string(80, 'y') + "'}x", "x"},
      {std::string("{date format='") + std::string(79, 'y') + "'}", std::string(79, 'y')},
      // Unclosed groups stay as written.
      {"a {date} b {c", std::string("a ") + kDate + " b {c"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    ExpandDateTime(c.time, text);
    EXPECT_EQ(text, c.expected) << c.text;
  }
}

// Each placeholder but the date and time ones is replaced at its first
// occurrence in the body and in the subject; an inserted value is plain text
// for the later steps. Event types name themselves; health events are
// "Health", and a system health event is its own source.
TEST_F(TemplatesTest, ReplacesFirstOccurrenceOnly) {
  struct Case {
    int32_t eventType;
    std::string subject;
    std::string body;
    std::string expected;  // the subject, then the body
    std::string source = "Lobby";
  };
  const Case cases[] = {
      {2, "Motion on {source} at {time}", "{source} and {source}",
       std::string("Motion on Lobby at ") + kTime + "|Lobby and {source}"},
      {2, "{serial}{serial}", "{system name}/{serial}/{licensed mac}/{event state}",
       "SN-42{serial}|Main Server/SN-42/00:11:22:33:44:55/Start"},
      {2, "{serial}", "{source}", "SN-42|SN-42", "{serial}"},
      {2, "{event type}", "{source}", "Video Motion|Lobby"},
      {-1, "{event type}", "{source}", "[Test Event Type]|Lobby"},
      {0, "{event type}", "{source}", "{event type}|Lobby"},
      {8, "{event type}", "{source}", "Health|Storage"},
      {7, "{event type}", "{source}", "Health|Lobby"},
      {99, "{event type}", "{source}", "Unknown|Lobby"},
  };
  for (const Case& c : cases) {
    NotifyWorkItem item = Item(c.eventType, c.subject, c.body);
    item.sourceName = c.source;
    ExpandTemplates(item, m_host.callback(), std::chrono::seconds(10));
    EXPECT_EQ(item.profile.subject + "|" + item.profile.body, c.expected) << c.subject;
  }
  EXPECT_TRUE(m_host.LogTexts().empty());
}

// The link goes into the body only, once; nothing listens on the web
// server's port.
TEST_F(TemplatesTest, WebLinkChoices) {
  const std::string port = std::to_string(testsupport::WebServer().port());
  const std::string unreachable = "[Web Server Unreachable]";
  struct Case {
    std::string host;
    int32_t eventType;
    uint32_t sourceKey;
    bool withVideo;
    std::string link;
  };
  const Case cases[] = {
      {"", 2, 5, false, "[No Valid Web Server Address]"},
      {"127.0.0.1", 3, 5, false, "[Not a Video Source Event]"},  // an input trigger
      {"127.0.0.1", -1, kTestSourceKey, false, unreachable},
      {"127.0.0.1", 3, 5, true, unreachable},
  };
  for (const Case& c : cases) {
    NotifyWorkItem item = Item(c.eventType, "{weblink}", "see {weblink} and {weblink}");
    item.sourceKey = c.sourceKey;
    item.web.host = c.host;
    item.web.port = port;
    item.web.address = "127.0.0.1:" + port;
    if (c.withVideo) item.videoSources.push_back(VideoSource{7, "Cam", nullptr});
    ExpandTemplates(item, m_host.callback(), std::chrono::seconds(10));
    EXPECT_EQ(item.profile.subject + "|" + item.profile.body,
              "{weblink}|see " + c.link + " and {weblink}")
        << c.eventType;
  }
  EXPECT_EQ(m_host.LogTexts(LogLevelWarning),
            std::vector<std::string>{"Web Server not configured. No link will be generated"});
}

}  // namespace
}  // namespace hx
