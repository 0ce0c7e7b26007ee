#include "alertmod/manager/host_documents.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <set>
#include <string>

#include "alertmod/manager/event_source_key.h"
#include "alertmod/manager/source_aliases.h"

namespace hx {
namespace {

// Parses `text`; the test fails when it is not XML.
const TiXmlElement& Parse(TiXmlDocument& document, const std::string& text) {
  document.Parse(text.c_str());
  EXPECT_FALSE(document.Error()) << text;
  static const TiXmlElement empty("Empty");
  return document.RootElement() != nullptr ? *document.RootElement() : empty;
}

// Device `device` of plug-in 0x10000 holding `inner`.
std::string Device(int device, const std::string& inner) {
  return R"(<Devices ID="65536"><Device Number=")" + std::to_string(device) + R"(">)" + inner +
         "</Device></Devices>";
}

std::string Camera(int device, int input) {
  return Device(device, R"(<Video><Input Number=")" + std::to_string(input) + R"("/></Video>)");
}

TEST(HostDocumentsTest, VideoSourceKeyOfEachSourceShape) {
  const std::string channel5 = R"(<Codec><Encoder><Channel Number="5"/></Encoder></Codec>)";
  struct Case {
    std::string event;
    uint32_t key;
  };
  const Case cases[] = {
      {Camera(2, 3), EventSourceKey(0x10000, 2, 3, 0)},
      {Device(2, R"(<Video><Input Number="3" Context="1"/></Video>)"),
       EventSourceKey(0x10000, 2, 3, 1)},
      {Camera(2, 259), EventSourceKey(0x10000, 2, 3, 0)},  // the input is cut to eight bits
      {Device(2, "<Video><Input/></Video>"), 0},
      {Device(2, channel5), EventSourceKey(0x10000, 2, 5, 0)},
      {Device(2, R"(<Context Number="2">)" + channel5 + "</Context>"),
       EventSourceKey(0x10000, 2, 5, 2)},
      {Device(2, "<Context>" + channel5 + "</Context>"), 0},
      {Device(2, R"(<Trigger><Input Number="1"/></Trigger>)"), 0},
      {R"(<Devices><Device Number="2"><Video><Input Number="3"/></Video></Device></Devices>)", 0},
      // The first device section counts, and it names no camera.
      {R"(<Devices ID="65536"/><Analytics ID="458752"><Device Number="1"><Input Number="4"/></Device></Analytics>)",
       0},
      {R"(<SourceGroup ID="3"/>)", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    SourceAliases aliases;
    TiXmlDocument document;
    EXPECT_EQ(VideoSourceKey(Parse(document, "<Event>" + c.event + "</Event>"), aliases), c.key);
    EXPECT_TRUE(aliases.Unresolved().empty());
  }
}

// A waiting analytics source resolved by its alias is shown through the host
// by tests/system_documents_test.cpp (AnalyticsAliasArrivingLaterBringsItsCamerasVideo).
TEST(HostDocumentsTest, AnalyticsAliasesNeedARuleAndStopAtAMissingNumber) {
  SourceAliases aliases;
  std::set<uint32_t> sources;
  auto apply = [&](const std::string& text) {
    TiXmlDocument document;
    return ApplyAnalyticsAliases(Parse(document, text), aliases, sources);
  };
  EXPECT_TRUE(apply(R"(<Trellan>
    <Analytics ID="458752"><Device Number="1">
      <Input Number="4" DevicesID="65536" DeviceNumber="8" InputNumber="2"><Rule ID="1"/></Input>
      <Input Number="5" DevicesID="65536" DeviceNumber="9" InputNumber="0"/>
    </Device></Analytics></Trellan>)"));
  EXPECT_EQ(aliases.Aliases().size(), 1u);  // the input without a rule is passed over

  // An alias, once known, stays; a missing number ends the reading there.
  EXPECT_FALSE(apply(R"(<Trellan>
    <Analytics ID="458752"><Device Number="1">
      <Input Number="4" DevicesID="65536" DeviceNumber="1" InputNumber="1"><Rule ID="1"/></Input>
      <Input Number="6" DevicesID="65536" DeviceNumber="3" InputNumber="3"><Rule ID="1"/></Input>
      <Input Number="7" DevicesID="65536" InputNumber="3"><Rule ID="1"/></Input>
      <Input Number="8" DevicesID="65536" DeviceNumber="4" InputNumber="4"><Rule ID="1"/></Input>
    </Device></Analytics></Trellan>)"));
  EXPECT_EQ(aliases.Find(0x70104u)->device, 8);
  EXPECT_TRUE(aliases.Find(0x70106u).has_value());
  EXPECT_FALSE(aliases.Find(0x70108u).has_value());

  const char* malformed[] = {
      R"(<Trellan><Analytics><Device Number="1"/></Analytics></Trellan>)",
      R"(<Trellan><Analytics ID="458752"><Device/></Analytics></Trellan>)",
      R"(<Trellan><Analytics ID="458752"><Device Number="1"><Input Number="9" DevicesID="1" DeviceNumber="1" InputNumber="1"><Rule/></Input></Device></Analytics></Trellan>)",
      R"(<Trellan><Analytics ID="458752"/><Users/></Trellan>)",
  };
  for (const char* text : malformed) EXPECT_FALSE(apply(text)) << text;
  EXPECT_TRUE(apply("<Trellan><Users/></Trellan>"));
}

}  // namespace
}  // namespace hx
