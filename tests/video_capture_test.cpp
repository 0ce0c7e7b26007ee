// Video capture for notifications through the reference host: captures that
// are complete the moment they are attached or wait for their deadline,
// source groups, cameras without buffered video, the capture's log line and
// the frame buffers' return; and the codec libraries' messages.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "tests/manager_fixture.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

using managertest::Id;
using managertest::kEncoders;
using managertest::NotifyFile;
using managertest::ProfileSetting;
using refhost::AlarmRequest;
using refhost::EventSourceRef;
using std::chrono::seconds;

// Cameras 1, 2, ... with the names and video standards given, the event `n`
// of camera `n` notifying profile `n`.
refhost::SystemDescription Cameras(const std::vector<std::pair<std::string, int32_t>>& cameras) {
  refhost::SystemDescription system;
  for (const auto& [name, standard] : cameras) {
    const int32_t n = static_cast<int32_t>(system.cameras.size()) + 1;
    system.cameras.push_back({name, kEncoders, n, 0, {{0, standard, 320, 240, {}}}});
    system.events.push_back({n, {}, EventSourceRef::Camera(kEncoders, n, 0), {n}});
  }
  return system;
}

ProfileSetting AttachProfile(int32_t id, int32_t maxVideoSeconds) {
  return {id, "Profile " + std::to_string(id), true, maxVideoSeconds, /*eventEdge=*/2};
}

AlarmRequest CameraAlarm(int32_t profile, int32_t device) {
  AlarmRequest request = managertest::Request(profile);
  request.source->device = device;
  return request;
}

class VideoCaptureTest : public managertest::ManagerHostTest {
 protected:
  // One GOP of `frames` frames, 40 ms apart.
  void PushGop(uint32_t stream, int frames) { PushFrames(stream, frames, frames, 40); }
};

// Neither the clock nor a tick moves: the alarm document alone sends the
// first three. A camera the host never described is sent at once without
// video; one without new frames waits for its deadline, MaxVideoSeconds + 2.
TEST_F(VideoCaptureTest, CapturesCompleteAtAttachOrAtTheirDeadline) {
  StartWith(NotifyFile(
      {AttachProfile(1, 10), AttachProfile(2, 0), AttachProfile(3, 1), AttachProfile(4, 2)}));
  SendSystem(Cameras({{"Still", refhost::kStandardJpeg},
                      {"Short", refhost::kStandardH264},
                      {"Long GOP", refhost::kStandardH264},
                      {"Yard", refhost::kStandardH264}}));
  PushFrames(Id(1), 3, 1, 100);  // three stills
  for (int frames : {3, 5, 6}) PushGop(Id(2), frames);
  PushGop(Id(3), 41);  // 1.6 s, longer than the whole clip
  PushGop(Id(4), 25);

  // What the clip holds, the profile (and camera), frames and GOPs.
  const std::tuple<const char*, int32_t, uint64_t, uint64_t> cases[] = {
      {"JPEG: the newest still is the clip", 1, 1, 1},
      {"video without a duration: the two newest GOPs", 2, 11, 2},
      {"video whose newest GOP spans the clip", 3, 41, 1},
  };
  size_t count = 0;
  for (const auto& [name, profile, frames, gops] : cases) {
    SCOPED_TRACE(name);
    SendRequests({CameraAlarm(profile, profile)});
    ASSERT_TRUE(WaitForItems(++count, seconds(10)));
    const testhooks::CapturedVideoRecord video = Items().back().videoSources.at(0);
    EXPECT_TRUE(video.done);
    EXPECT_EQ(video.frames, frames);
    EXPECT_EQ(video.gops, gops);
  }
  SendRequests({CameraAlarm(1, 9)});
  ASSERT_TRUE(WaitForItems(4, seconds(10)));
  EXPECT_FALSE(Items().back().videoSources.at(0).hasStream);
  SendRequests({CameraAlarm(4, 4)});
  clock().Advance(seconds(4));
  Tick();
  EXPECT_EQ(State().pending, 1u);
  clock().Advance(seconds(1));
  Tick();
  ASSERT_TRUE(WaitForItems(5));
  EXPECT_TRUE(Items().back().videoSources.at(0).done);
  ExpectFramesReturned();
}

// The still completes at once; the video is finished with it. The capture's
// log line names the group and the pre-trigger of the group's event.
TEST_F(VideoCaptureTest, SourceGroupCapturesEveryMemberCamera) {
  StartWith(NotifyFile({AttachProfile(1, 10)}));
  refhost::SystemDescription system =
      Cameras({{"Gate", refhost::kStandardJpeg}, {"Yard", refhost::kStandardH264}});
  system.groups = {
      {3, std::string("Ground floor"), {system.events[0].source, system.events[1].source}}};
  system.events = {{1, 5, EventSourceRef::Group(3), {1}}};
  SendSystem(system);
  ASSERT_TRUE(PushFrame(Id(1), true));
  PushGop(Id(2), 10);
  AlarmRequest request = managertest::Request(1, 1, 1);  // the action names the event
  request.source.reset();
  request.group = 3;
  request.groupMembers = {{kEncoders, 1, 0, 0, 1}, {kEncoders, 2, 0, 0, 2}};
  SendRequests({request});
  ASSERT_TRUE(WaitForItems(1, seconds(10)));
  const std::vector<testhooks::CapturedVideoRecord> videos = Items()[0].videoSources;
  ASSERT_EQ(videos.size(), 2u);
  EXPECT_EQ(videos[0].name + videos[1].name, "GateYard");
  EXPECT_TRUE(videos[0].done && videos[1].done);
  EXPECT_EQ(videos[1].frames, 10u);
  EXPECT_TRUE(
      WaitForLog("Profile Profile 1: PreTrigger(5), MaxDuration(10), MaxSizeMB(10),  "
                 "event source group (Ground floor), event state ()"));
  ExpectFramesReturned();
}

// A camera that leaves the description can send no more video: its clip holds
// what it has and goes at once. A capture still waiting at shutdown and its
// notification hold each other; the module must still let both go.
TEST_F(VideoCaptureTest, PendingCapturesEndWhenTheirCameraLeavesOrTheModuleStops) {
  StartWith(NotifyFile({AttachProfile(1, 60), AttachProfile(2, 60)}));
  refhost::SystemDescription system =
      Cameras({{"Lobby", refhost::kStandardH264}, {"Yard", refhost::kStandardH264}});
  SendSystem(system);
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

// The codec libraries live in the host's process too. While the module is
// loaded their warnings and errors reach the host's log (not its standard
// error); after Unload they print by themselves again, and no call reaches
// the module that is gone.
TEST_F(VideoCaptureTest, CodecWarningsReachTheHostsLogWhileTheModuleIsLoaded) {
  StartHost();
  av_log(nullptr, AV_LOG_WARNING, "codec warning %d\n", 1);
  av_log(nullptr, AV_LOG_ERROR, "codec error\n");
  av_log(nullptr, AV_LOG_INFO, "codec chatter\n");
  host().Stop();
  av_log(nullptr, AV_LOG_WARNING, "codec warning after unload\n");
  std::vector<std::string> texts;
  for (const refhost::LogLine& line : host().Log().Lines()) {
    if (line.text.rfind("codec ", 0) == 0) texts.push_back(line.text);
  }
  EXPECT_EQ((std::vector<std::string>{"codec warning 1", "codec error"}), texts);
}

}  // namespace
