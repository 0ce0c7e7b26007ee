#include "alertmod/manager/event_source.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>

#include "alertmod/manager/source_aliases.h"

namespace hx {
namespace {

// The members of a source group with video are listed by
// tests/video_capture_test.cpp (SourceGroupCapturesEveryMemberCamera); an
// analytics input standing for its camera by tests/system_documents_test.cpp
// (AnalyticsAliasArrivingLaterBringsItsCamerasVideo).
TEST(EventSourceTest, KeyAndTypeOfARequest) {
  const auto withSource = [](const std::string& attributes) {
    return "<P><EventSource " + attributes + "/></P>";
  };
  struct Case {
    const char* name;
    std::string request;
    uint32_t key;
    int32_t type;
  };
  const Case cases[] = {
      {"camera", withSource(R"(Plugin="65536" Device="2" Input="3" Context="1" Type="1")"),
       0x10010203u, 1},
      {"type 18 drops the context",
       withSource(R"(Plugin="65536" Device="2" Input="3" Context="1" Type="18")"), 0x00010203u, 18},
      {"plug-in masked", withSource(R"(Plugin="74565" Device="0" Input="1" Context="0" Type="3")"),
       0x00010001u, 3},
      {"a missing number", withSource(R"(Plugin="65536" Device="2" Input="3" Type="1")"), 0, 0},
      {"not a number", withSource(R"(Plugin="65536" Device="2" Input="3x" Context="0" Type="1")"),
       0, 0},
      {"source group", R"(<P><SourceGroup ID="261"/></P>)", 0xA0005u, 12},
      {"source group without id", R"(<P><SourceGroup/></P>)", 0xA0000u, 12},
      {"event source first",
       R"(<P><SourceGroup ID="3"/><EventSource Plugin="0" Device="0" Input="5" Context="0" Type="16"/></P>)",
       5u, 16},
      {"no source", "<P/>", 0, 0},
  };
  const SourceAliases aliases{};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TiXmlDocument document;
    document.Parse(c.request.c_str());
    ASSERT_FALSE(document.Error());
    const EventSource source = RequestEventSource(*document.RootElement(), aliases);
    EXPECT_EQ(source.key, c.key);
    EXPECT_EQ(source.type, c.type);
  }
}

}  // namespace
}  // namespace hx
