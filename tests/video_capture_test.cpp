// Video capture for notifications through the reference host: captures that
// are complete the moment they are attached or wait for their deadline,
// source groups, cameras without buffered video, the capture's log line and
// the frame buffers' return.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/manager_fixture.h"

namespace {

using managertest::Id;
using managertest::NotifyFile;
using managertest::ProfileSetting;
using refhost::AlarmRequest;
using refhost::EventSourceRef;
using std::chrono::seconds;

// Cameras 1, 2, ... with the names and video standards given.
refhost::SystemDescription Cameras(const std::vector<std::pair<std::string, int32_t>>& cameras) {
  refhost::SystemDescription system;
  for (const auto& [name, standard] : cameras) {
    system.cameras.push_back({name,
                              managertest::kEncoders,
                              static_cast<int32_t>(system.cameras.size()) + 1,
                              0,
                              {{0, standard, 320, 240, std::nullopt}}});
  }
  return system;
}

ProfileSetting AttachProfile(int32_t id, int32_t maxVideoSeconds) {
  return {id, "Profile " + std::to_string(id), true, maxVideoSeconds,
          /*eventEdge=*/2};
}

EventSourceRef CameraRef(int32_t device) {
  return EventSourceRef::Camera(managertest::kEncoders, device, 0);
}

AlarmRequest CameraAlarm(int32_t profile, int32_t device, int32_t action = 0) {
  AlarmRequest request = managertest::Request(profile, 1, action);
  request.source->device = device;
  return request;
}

class VideoCaptureTest : public managertest::ManagerHostTest {
 protected:
  // Starts with `profiles` and sends `system` with the event `n` of camera
  // `n` notifying profile `n` for each of its cameras; returns what it sent.
  refhost::SystemDescription StartWithCameras(const std::vector<ProfileSetting>& profiles,
                                              refhost::SystemDescription system) {
    StartWith(NotifyFile(profiles));
    for (int32_t i = 1; i <= static_cast<int32_t>(system.cameras.size()); ++i) {
      system.events.push_back({i, std::nullopt, CameraRef(i), {i}});
    }
    SendSystem(system);
    return system;
  }
  // One GOP of `frames` frames, 40 ms apart.
  void PushGop(uint32_t stream, int frames) { PushFrames(stream, frames, frames, 40); }
};

// Neither the clock nor a tick moves: the alarm document alone sends the
// first three. A camera the host never described is sent at once without
// video; one without new frames waits for its deadline, MaxVideoSeconds + 2.
TEST_F(VideoCaptureTest, CapturesCompleteAtAttachOrAtTheirDeadline) {
  StartWithCameras(
      {AttachProfile(1, 10), AttachProfile(2, 0), AttachProfile(3, 1), AttachProfile(4, 2)},
      Cameras({{"Still", refhost::kStandardJpeg},
               {"Short", refhost::kStandardH264},
               {"Long GOP", refhost::kStandardH264},
               {"Yard", refhost::kStandardH264}}));
  PushFrames(Id(1), 3, 1, 100);  // three stills
  PushGop(Id(2), 3);
  PushGop(Id(2), 5);
  PushGop(Id(2), 6);
  PushGop(Id(3), 41);  // 1.6 s, longer than the whole clip
  PushGop(Id(4), 25);

  struct Case {
    const char* name;
    int32_t profile;
    uint64_t frames, gops;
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
    ASSERT_TRUE(WaitForItems(++count, seconds(10)));
    const testhooks::CapturedVideoRecord video = Items().back().videoSources.at(0);
    EXPECT_TRUE(video.done);
    EXPECT_EQ(video.frames, c.frames);
    EXPECT_EQ(video.gops, c.gops);
  }
  SendRequests({CameraAlarm(1, 9)});
  ASSERT_TRUE(WaitForItems(4, seconds(10)));
  EXPECT_FALSE(Items().back().videoSources.at(0).hasStream);
  EXPECT_TRUE(WaitForLog("Unable to locate corresponding video frame for channel/stream id " +
                         std::to_string(Id(9))));
  SendRequests({CameraAlarm(4, 4)});
  clock().Advance(seconds(4));
  Tick();
  EXPECT_EQ(State().pending, 1u);
  clock().Advance(seconds(1));
  Tick();
  ASSERT_TRUE(WaitForItems(5));
  EXPECT_TRUE(Items().back().videoSources.at(0).done);
  // Neither later frames nor a tick past every deadline send anything again.
  PushGop(Id(2), 5);
  clock().Advance(seconds(30));
  Tick();
  EXPECT_EQ(ItemCountAfterQuiet(), 5u);
  EXPECT_EQ(State().pending + State().ready, 0u);
  ExpectFramesReturned();
}

// The still completes at once; the video is finished with it. The capture's
// log line names the group.
TEST_F(VideoCaptureTest, SourceGroupCapturesEveryMemberCamera) {
  StartWith(NotifyFile({AttachProfile(1, 10)}));
  refhost::SystemDescription system =
      Cameras({{"Gate", refhost::kStandardJpeg}, {"Yard", refhost::kStandardH264}});
  system.groups = {{3, std::string("Ground floor"), {CameraRef(1), CameraRef(2)}}};
  system.events = {{1, std::nullopt, EventSourceRef::Group(3), {1}}};
  SendSystem(system);
  ASSERT_TRUE(PushFrame(Id(1), true));
  PushGop(Id(2), 10);
  AlarmRequest request = managertest::Request(1);
  request.source.reset();
  request.group = 3;
  request.groupMembers = {{managertest::kEncoders, 1, 0, 0, 1},
                          {managertest::kEncoders, 2, 0, 0, 2}};
  SendRequests({request});
  ASSERT_TRUE(WaitForItems(1, seconds(10)));
  const std::vector<testhooks::CapturedVideoRecord> videos = Items()[0].videoSources;
  ASSERT_EQ(videos.size(), 2u);
  EXPECT_EQ(videos[0].name + videos[1].name, "GateYard");
  EXPECT_TRUE(videos[0].done && videos[1].done);
  EXPECT_EQ(videos[1].frames, 10u);
  EXPECT_TRUE(WaitForLog(",  event source group (Ground floor), event state ()"));
  ExpectFramesReturned();
}

// The pre-trigger comes from the camera's event. (Which alarm edge notifies is
// shown by AlarmDocumentsTest.EventEdgeDecidesWhichAlarmValueNotifies.)
TEST_F(VideoCaptureTest, EachCaptureIsDescribedInOneLogLine) {
  StartWith(NotifyFile({{1, "Front door"}}, 4));
  refhost::SystemDescription system = Cameras({{"Lobby", refhost::kStandardH264}});
  system.events = {{7, 5, CameraRef(1), {1}}};
  SendSystem(system);
  SendRequests({CameraAlarm(1, 1, 7)});
  ASSERT_EQ(ItemCountAfterQuiet(), 1u);
  EXPECT_TRUE(
      WaitForLog("Profile Front door: PreTrigger(5), MaxDuration(10), MaxSizeMB(4), "
                 "event source (Lobby), event state ()"));
}

// A camera that leaves the description can send no more video: its clip holds
// what it has and goes at once. A capture still waiting at shutdown and its
// notification hold each other; the module must still let both go.
TEST_F(VideoCaptureTest, PendingCapturesEndWhenTheirCameraLeavesOrTheModuleStops) {
  refhost::SystemDescription system = StartWithCameras(
      {AttachProfile(1, 60), AttachProfile(2, 60)},
      Cameras({{"Lobby", refhost::kStandardH264}, {"Yard", refhost::kStandardH264}}));
  PushGop(Id(1), 10);
  PushGop(Id(2), 10);
  SendRequests({CameraAlarm(1, 1), CameraAlarm(2, 2)});
  PushGop(Id(2), 10);
  ASSERT_EQ(State().pending, 2u);
  system.events[0].notifyProfiles.clear();
  SendSystem(system);
  EXPECT_EQ(State().bufferedStreams.size(), 1u);
  ASSERT_TRUE(WaitForItems(1, seconds(10)));
  EXPECT_TRUE(Items()[0].videoSources.at(0).done);
  EXPECT_EQ(Items()[0].videoSources.at(0).frames, 10u);
  EXPECT_EQ(State().pending, 1u);
  ExpectFramesReturned();
  EXPECT_EQ(Items().size(), 1u);
}

}  // namespace
