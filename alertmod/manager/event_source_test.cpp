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
  struct Case {
    const char* request;
    uint32_t key;
    int32_t type;
  };
  const Case cases[] = {
      {R"(<EventSource Plugin="65536" Device="2" Input="3" Context="1" Type="1"/>)", 0x10010203u,
       1},
      // Type 18 drops the context; the plug-in is masked.
      {R"(<EventSource Plugin="65536" Device="2" Input="3" Context="1" Type="18"/>)", 0x10203u, 18},
      {R"(<EventSource Plugin="74565" Device="0" Input="1" Context="0" Type="3"/>)", 0x10001u, 3},
      {R"(<EventSource Plugin="65536" Device="2" Input="3" Type="1"/>)", 0, 0},
      {R"(<EventSource Plugin="65536" Device="2" Input="3x" Context="0" Type="1"/>)", 0, 0},
      {R"(<SourceGroup ID="261"/>)", 0xA0005u, 12},
      {R"(<SourceGroup/>)", 0xA0000u, 12},
      {R"(<SourceGroup ID="3"/><EventSource Plugin="0" Device="0" Input="5" Context="0" Type="16"/>)",
       5u, 16},
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    TiXmlDocument document;
    document.Parse((std::string("<P>") + c.request + "</P>").c_str());
    const EventSource source = RequestEventSource(*document.RootElement(), SourceAliases{});
    EXPECT_EQ(source.key, c.key) << c.request;
    EXPECT_EQ(source.type, c.type) << c.request;
  }
}

}  // namespace
}  // namespace hx
