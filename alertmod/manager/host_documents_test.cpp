/*
 * Checks that VideoSourceKey turns each shape of video source inside an Event element into a key
 * for plug-in 0x10000, device 2, and that no shape leaves an alias unresolved. Each case wraps a
 * device fragment in an Event root, parses it and compares the key; a fragment without the needed
 * number yields 0.
 */
#include "alertmod/manager/host_documents.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>

#include "alertmod/manager/event_source_key.h"
#include "alertmod/manager/source_aliases.h"

namespace hx {
namespace {

// Device 2 of plug-in 0x10000 holding `inner`.
std::string Device(const std::string& inner) {
  // The ID 65536 is plug-in 0x10000, the plug-in that each key below is built from.
  return R"(<Devices ID="65536"><Device Number="2">)" + inner + "</Device></Devices>";
}

TEST(HostDocumentsTest, VideoSourceKeyOfEachSourceShape) {
  const std::string channel5 = R"(<Codec><Encoder><Channel Number="5"/></Encoder></Codec>)";
  const auto key = [](int32_t input, int32_t context) {
    return EventSourceKey(0x10000, 2, input, context);
  };
  // A Context element without a Number, an Input without one, or a Devices element without an ID
  // all give key 0.
  const std::pair<std::string, uint32_t> cases[] = {
      {Device(R"(<Video><Input Number="3"/></Video>)"), key(3, 0)},
      {Device(R"(<Video><Input Number="3" Context="1"/></Video>)"), key(3, 1)},
      {Device(R"(<Video><Input Number="259"/></Video>)"), key(3, 0)},  // cut to eight bits
      {Device("<Video><Input/></Video>"), 0},
      {Device(channel5), key(5, 0)},
      {Device(R"(<Context Number="2">)" + channel5 + "</Context>"), key(5, 2)},
      {Device("<Context>" + channel5 + "</Context>"), 0},
      {R"(<Devices><Device Number="2"><Video><Input Number="3"/></Video></Device></Devices>)", 0},
  };
  for (const auto& [event, expected] : cases) {
    SCOPED_TRACE(event);
    // A fresh SourceAliases for each case keeps one case's unresolved entries out of the next
    // case's check.
    SourceAliases aliases;
    TiXmlDocument document;
    document.Parse(("<Event>" + event + "</Event>").c_str());
    ASSERT_FALSE(document.Error());
    EXPECT_EQ(VideoSourceKey(*document.RootElement(), aliases), expected);
    EXPECT_TRUE(aliases.Unresolved().empty());
  }
}

// A waiting analytics source resolved by its alias is shown through the host
// by tests/system_documents_test.cpp (AnalyticsAliasArrivingLaterBringsItsCamerasVideo).
}  // namespace
}  // namespace hx
