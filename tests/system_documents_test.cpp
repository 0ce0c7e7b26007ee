// Host system documents through IOCTL code 2: what a full document, a change
// document and a document without "Delta" each change; analytics aliases that
// arrive later; the video buffer following the configured size limit. Stream
// links, and buffers leaving with the description, are tested in
// alertmod/manager/stream_links_test.cpp and video_capture_test.cpp; names in
// their encodings in alertmod/config/xml_document_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/system_description.h"
#include "tests/manager_fixture.h"

namespace {

using managertest::NotifyElement;
using managertest::NotifyFile;
using managertest::ProfileSetting;
using refhost::EventSourceRef;

using managertest::Id;
using managertest::kEncoders;
constexpr int32_t kAnalytics = 0x70000;

refhost::SystemDescription OneCamera(int32_t device, const std::string& name) {
  refhost::SystemDescription system;
  system.cameras = {{name, kEncoders, device, 0, {}}};
  system.events = {{1, 4, EventSourceRef::Camera(kEncoders, device, 0), {1}}};
  return system;
}

class SystemDocumentsTest : public managertest::ManagerHostTest {
 protected:
  // Sends an alarm of `profile` from input `input` of (plugin, device).
  void SendAlarmFrom(int32_t profile, int32_t plugin, int32_t device, int32_t input, int32_t type) {
    refhost::AlarmRequest request = managertest::Request(profile);
    request.source = refhost::AlarmRequest::Source{plugin, device, input, 0, type};
    SendRequests({request});
  }
  // The name the module gives camera (device, 0) in a notification.
  std::string NameOfCamera(int32_t device) {
    const size_t before = Items().size();
    SendAlarmFrom(1, kEncoders, device, 0, 1);
    return WaitForItems(before + 1) ? Items().back().sourceName : "(no item)";
  }
  bool Posted(const std::string& description) {
    return host().Config().Configuration().find(description) != std::string::npos;
  }
};

// An analytics input waits for the alias that names its camera; until then
// it brings no video.
TEST_F(SystemDocumentsTest, DeltaDecidesWhatADocumentChanges) {
  const std::vector<ProfileSetting> profiles = {
      {1, "Front door"}, {2, "Analytics", /*attach=*/true, /*maxVideoSeconds=*/0}};
  StartWith(NotifyFile(profiles));
  SendSystem(OneCamera(1, "Lobby"));

  // A change document: the configuration only.
  refhost::SystemDescription system = OneCamera(2, "Yard");
  system.cameras.push_back({"Gate", kEncoders, 3, 0, {}});
  system.events.push_back({2, std::nullopt, EventSourceRef::Analytics(kAnalytics, 1, 4), {2}});
  const auto body = [&] {
    const std::string full = refhost::BuildSystemDocument(system);
    return full.substr(full.find('>') + 1);
  };
  std::vector<ProfileSetting> changed = profiles;
  changed.push_back({5, "New"});
  host().SendHostDocument("<Trellan Delta=\"1\">" + NotifyElement(changed) + body());
  EXPECT_TRUE(Posted("description=\"New\""));
  EXPECT_EQ(State().videoSources, std::vector<uint32_t>{Id(1)});
  EXPECT_EQ(NameOfCamera(2), "");

  // A full document: the catalogue and the video, not the configuration.
  host().SendHostDocument("<Trellan Delta=\"0\">" + NotifyElement({ProfileSetting{1}}) + body());
  EXPECT_EQ(State().videoSources, std::vector<uint32_t>{Id(2)});
  EXPECT_EQ(State().unresolvedAnalytics, std::vector<uint32_t>{0x70104});
  EXPECT_EQ(NameOfCamera(2), "Yard");
  EXPECT_TRUE(Posted("description=\"New\""));

  // Without "Delta" only the analytics sections count: the camera keeps its
  // name and the profile is not added.
  system.analytics = {{kAnalytics, 1, 4, kEncoders, 3, 0, 1}};
  system.cameras[1].name = "Renamed";
  changed.push_back({6, "Newer"});
  host().SendHostDocument("<Trellan>" + NotifyElement(changed) + body());
  EXPECT_EQ(State().videoSources, (std::vector<uint32_t>{Id(2), Id(3)}));
  EXPECT_TRUE(State().unresolvedAnalytics.empty());
  EXPECT_FALSE(Posted("Newer"));
  EXPECT_TRUE(PushFrame(Id(3), true));

  // An alarm of the analytics input is an alarm of its camera.
  SendAlarmFrom(2, kAnalytics, 1, 4, 9);
  ASSERT_TRUE(WaitForItems(3));
  const testhooks::WorkItemRecord item = Items().back();
  EXPECT_EQ(std::tie(item.sourceKey, item.sourceName), std::make_tuple(Id(3), "Gate"));
  ASSERT_EQ(item.videoSources.size(), 1u);
  EXPECT_EQ(item.videoSources[0].frames, 1u);
}

// A size limit beyond what the buffer may hold is clamped, not wrapped to 0;
// a limit of 0 keeps no video.
TEST_F(SystemDocumentsTest, HugeSizeLimitIsClampedAndTurningVideoOffReturnsTheFramesHeld) {
  // The clip goes on collecting for a minute.
  const ProfileSetting profile{1, "Front door", true, 60, /*eventEdge=*/2};
  StartWith(NotifyFile({profile}, 4096));
  SendSystem(OneCamera(1, "Lobby"));
  EXPECT_EQ(State().videoBufferMaxBytes, uint64_t{2047} << 20);
  PushFrames(Id(1), 10, 10, 40);
  SendAlarm(1, 1);
  ASSERT_EQ(State().pending, 1u);

  host().SendConfigurationUpdate(NotifyElement({profile}, 0));
  ASSERT_TRUE(WaitForLog("Updated configuration successfully"));
  // No frame can come any more: the waiting notification goes with what it
  // has, and the host has every other buffer back.
  EXPECT_TRUE(State().bufferedStreams.empty());
  EXPECT_EQ(State().pending + State().ready, 0u);
  ASSERT_TRUE(WaitForItems(1));
  const testhooks::CapturedVideoRecord clip = Items()[0].videoSources.at(0);
  EXPECT_EQ(std::tie(clip.done, clip.frames), std::make_tuple(true, 10u));
  EXPECT_FALSE(PushFrame(Id(1), true));
  ExpectFramesReturned();
}

}  // namespace
