// Video capture for notifications through the reference host: captures that
// are complete the moment they are attached, captures that collect until
// their clip is long enough or their deadline passes, source groups, cameras
// without buffered video, the capture's log line and the frame buffers' return.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "host/system_description.h"
#include "tests/manager_fixture.h"

namespace {

using managertest::NotifyFile;
using managertest::ProfileSetting;
using refhost::AlarmRequest;
using refhost::EventSourceRef;
using refhost::StreamDescription;
using std::chrono::seconds;

using managertest::Id;
using managertest::kEncoders;

refhost::CameraDescription Camera(const std::string& name, int32_t device, int32_t standard) {
  return {name, kEncoders, device, 0, {StreamDescription{0, standard, 320, 240, std::nullopt}}};
}

ProfileSetting AttachProfile(int32_t id, int32_t maxVideoSeconds) {
  return {id, "Profile " + std::to_string(id), true, maxVideoSeconds, /*eventEdge=*/2};
}

AlarmRequest CameraAlarm(int32_t profile, int32_t device, int32_t action = 0) {
  AlarmRequest request = managertest::Request(profile, 1, action);
  request.source->device = device;
  return request;
}

class VideoCaptureTest : public managertest::ManagerHostTest {
 protected:
  // Starts with one attaching profile and the Lobby camera (device 1), whose
  // event 7 notifies it.
  refhost::SystemDescription StartWithLobby(int32_t maxVideoSeconds) {
    StartWith(NotifyFile({AttachProfile(1, maxVideoSeconds)}));
    refhost::SystemDescription system;
    system.cameras = {Camera("Lobby", 1, refhost::kStandardH264)};
    system.events = {{7, std::nullopt, EventSourceRef::Camera(kEncoders, 1, 0), {1}}};
    SendSystem(system);
    return system;
  }
  // One GOP of `frames` frames, `intervalMs` apart.
  void PushGop(uint32_t stream, int frames, uint32_t intervalMs = 40) {
    PushFrames(stream, frames, frames, intervalMs);
  }
};

TEST_F(VideoCaptureTest, CaptureCompleteAtAttachIsQueuedWithItsAlarmDocument) {
  StartWith(NotifyFile({AttachProfile(1, 10), AttachProfile(2, 0), AttachProfile(3, 1)}));
  refhost::SystemDescription system;
  system.cameras = {Camera("Still", 1, refhost::kStandardJpeg),
                    Camera("Short", 2, refhost::kStandardH264),
                    Camera("Long GOP", 3, refhost::kStandardH264)};
  for (int32_t i = 1; i <= 3; ++i) {
    system.events.push_back({i, std::nullopt, EventSourceRef::Camera(kEncoders, i, 0), {i}});
  }
  SendSystem(system);
  PushFrames(Id(1), 3, 1, 100);  // three stills
  PushGop(Id(2), 3);
  PushGop(Id(2), 5);
  PushGop(Id(2), 6);
  PushGop(Id(3), 41);  // 1.6 s, longer than the whole clip

  struct Case {
    const char* name;
    int32_t profile;
    uint64_t frames;
    uint64_t gops;
  };
  const Case cases[] = {
      {"JPEG: the newest still is the clip", 1, 1, 1},
      {"video without a duration: the two newest GOPs", 2, 11, 2},
      {"video whose newest GOP spans the clip", 3, 41, 1},
  };
  size_t count = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SendRequests({CameraAlarm(c.profile, c.profile)});
    // Neither the clock nor a tick moves: only the alarm document sends it.
    ASSERT_TRUE(WaitForItems(++count, seconds(10)));
    const testhooks::WorkItemRecord item = Items().back();
    EXPECT_EQ(item.profileId, c.profile);
    ASSERT_EQ(item.videoSources.size(), 1u);
    const testhooks::CapturedVideoRecord& video = item.videoSources[0];
    EXPECT_TRUE(video.hasStream);
    EXPECT_TRUE(video.done);
    EXPECT_EQ(video.frames, c.frames);
    EXPECT_EQ(video.gops, c.gops);
    EXPECT_EQ(State().pending, 0u);
    EXPECT_EQ(State().ready, 0u);
  }
  // Neither later frames nor a tick past every deadline send anything again.
  PushGop(Id(2), 5);
  PushGop(Id(3), 5);
  clock().Advance(seconds(30));
  Tick();
  EXPECT_EQ(ItemCountAfterQuiet(), std::size(cases));
  ExpectFramesReturned();
}

TEST_F(VideoCaptureTest, CollectingCaptureWaitsForItsClipOrItsDeadline) {
  StartWith(NotifyFile({AttachProfile(1, 2)}));
  refhost::SystemDescription system;
  system.cameras = {Camera("Lobby", 1, refhost::kStandardH264),
                    Camera("Yard", 2, refhost::kStandardH264)};
  system.events = {{1, std::nullopt, EventSourceRef::Camera(kEncoders, 1, 0), {1}},
                   {2, std::nullopt, EventSourceRef::Camera(kEncoders, 2, 0), {1}}};
  SendSystem(system);
  PushGop(Id(2), 25);
  PushGop(Id(1), 25);

  // The clip grows with the frames and is sent once it spans 2 s.
  SendRequests({CameraAlarm(1, 1)});
  EXPECT_EQ(State().pending, 1u);
  PushFrames(Id(1), 25, 25, 40);
  EXPECT_EQ(State().pending, 1u);
  EXPECT_EQ(ItemCountAfterQuiet(), 0u);
  PushFrames(Id(1), 25, 25, 40);
  ASSERT_TRUE(WaitForItems(1));
  const testhooks::CapturedVideoRecord clip = Items()[0].videoSources.at(0);
  EXPECT_TRUE(clip.done);
  EXPECT_EQ(clip.lastFrameMs - clip.firstFrameMs, 2000u);

  // A camera without new frames waits for the deadline: MaxVideoSeconds + 2.
  SendRequests({CameraAlarm(1, 2)});
  EXPECT_EQ(State().pending, 1u);
  clock().Advance(seconds(4));
  Tick();
  EXPECT_EQ(State().pending, 1u);
  clock().Advance(seconds(1));
  Tick();
  EXPECT_EQ(State().pending, 0u);
  ASSERT_TRUE(WaitForItems(2));
  EXPECT_TRUE(Items()[1].videoSources.at(0).done);
  ExpectFramesReturned();
}

TEST_F(VideoCaptureTest, SourceGroupCapturesEveryMemberCamera) {
  StartWith(NotifyFile({AttachProfile(1, 10)}));
  refhost::SystemDescription system;
  system.cameras = {Camera("Gate", 1, refhost::kStandardJpeg),
                    Camera("Yard", 2, refhost::kStandardH264)};
  system.groups = {
      {3,
       std::string("Ground floor"),
       {EventSourceRef::Camera(kEncoders, 1, 0), EventSourceRef::Camera(kEncoders, 2, 0)}}};
  system.events = {{1, std::nullopt, EventSourceRef::Group(3), {1}}};
  SendSystem(system);
  EXPECT_EQ(State().videoSources, (std::vector<uint32_t>{Id(1), Id(2)}));
  ASSERT_TRUE(PushFrame(Id(1), true));
  PushGop(Id(2), 10);

  AlarmRequest request;
  request.profile = 1;
  request.source.reset();
  request.group = 3;
  request.groupMembers = {
      {kEncoders, 1, 0, 0, 1}, {kEncoders, 2, 0, 0, 2}, {kEncoders, 1, 2, 0, 3}};
  SendRequests({request});
  // The still completes at once; the video is finished with it.
  ASSERT_TRUE(WaitForItems(1, seconds(10)));
  const testhooks::WorkItemRecord item = Items()[0];
  ASSERT_EQ(item.videoSources.size(), 2u);
  EXPECT_EQ(item.videoSources[0].name, "Gate");
  EXPECT_EQ(item.videoSources[1].name, "Yard");
  for (const auto& video : item.videoSources) {
    EXPECT_TRUE(video.hasStream);
    EXPECT_TRUE(video.done);
  }
  EXPECT_EQ(item.videoSources[0].codec, 0u);
  EXPECT_EQ(item.videoSources[1].frames, 10u);
  ExpectFramesReturned();
}

TEST_F(VideoCaptureTest, CameraWithoutBufferedVideoIsSentAtOnceWithoutIt) {
  StartWithLobby(10);
  SendRequests({CameraAlarm(1, 1)});
  SendRequests({CameraAlarm(1, 9)});  // a camera the host never described
  ASSERT_TRUE(WaitForItems(2, seconds(10)));
  for (const auto& item : Items()) {
    ASSERT_EQ(item.videoSources.size(), 1u);
    EXPECT_FALSE(item.videoSources[0].hasStream);
  }
  // The unmapped input's own warning is the stream links' unit test's.
  for (uint32_t id : {Id(1), Id(9)}) {
    EXPECT_TRUE(WaitForLog("Unable to locate corresponding video frame for channel/stream id " +
                           std::to_string(id)));
  }
}

TEST_F(VideoCaptureTest, EachCaptureIsDescribedInOneLogLine) {
  const ProfileSetting templated{2, "Back door", false, 20, 0, 0, "{event state}"};
  StartWith(NotifyFile({{1, "Front door"}, templated}, 4));
  refhost::SystemDescription system;
  system.cameras = {Camera("Lobby", 1, refhost::kStandardH264)};
  system.groups = {{3, std::string("Ground floor"), {}}};
  system.events = {{7, 5, EventSourceRef::Camera(kEncoders, 1, 0), {1}}};
  SendSystem(system);
  AlarmRequest group;
  group.profile = 1;
  group.source.reset();
  group.group = 3;
  AlarmRequest ending = CameraAlarm(2, 1, 7);
  ending.alarm = 0;
  SendRequests({CameraAlarm(1, 1, 7), group, ending});
  ASSERT_TRUE(WaitForItems(2));
  const std::string lines[] = {
      "Profile Front door: PreTrigger(5), MaxDuration(10), MaxSizeMB(4), event source (Lobby), "
      "event state ()",
      "Profile Front door: PreTrigger(0), MaxDuration(10), MaxSizeMB(4),  event source group "
      "(Ground floor), event state ()",
  };
  for (const std::string& line : lines) EXPECT_TRUE(WaitForLog(line)) << line;
  // Profile 2 takes the start edge only: the end request is not described.
  EXPECT_FALSE(host().Log().Contains("Profile Back door"));
  for (const auto& logged : host().Log().Lines()) {
    if (logged.text.rfind("Profile Front door", 0) == 0) {
      EXPECT_EQ(logged.level, 25);
    }
  }
}

// A camera that leaves the description can send no more video: its clip holds
// what it has and goes at once. A capture still waiting at shutdown and its
// notification hold each other; the module must still let both go.
TEST_F(VideoCaptureTest, PendingCapturesEndWhenTheirCameraLeavesOrTheModuleStops) {
  refhost::SystemDescription system = StartWithLobby(60);
  system.cameras.push_back(Camera("Yard", 2, refhost::kStandardH264));
  system.events.push_back({8, std::nullopt, EventSourceRef::Camera(kEncoders, 2, 0), {1}});
  SendSystem(system);
  PushGop(Id(1), 10);
  PushGop(Id(2), 10);
  SendRequests({CameraAlarm(1, 1)});
  SendRequests({CameraAlarm(1, 2)});
  PushGop(Id(2), 10);
  ASSERT_EQ(State().pending, 2u);
  system.events[0].notifyProfiles.clear();
  SendSystem(system);
  EXPECT_EQ(State().bufferedStreams.size(), 1u);
  ASSERT_TRUE(WaitForItems(1, seconds(10)));
  EXPECT_TRUE(Items()[0].videoSources.at(0).done);
  EXPECT_EQ(Items()[0].videoSources.at(0).frames, 10u);
  EXPECT_EQ(State().pending + State().ready, 1u);
  ExpectFramesReturned();
  EXPECT_EQ(Items().size(), 1u);
}

}  // namespace
