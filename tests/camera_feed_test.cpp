// The reference host's frame buffers and camera feeds: real files made by
// ffmpeg are demuxed and pushed through Write class 1, and every buffer the
// host lent comes back, either at once (refused) or by the module's release.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "host/camera_feed.h"
#include "tests/manager_fixture.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

using CameraFeedTest = managertest::ManagerHostTest;

// Compressed video comes as start-coded frames, motion JPEG as whole
// pictures, all of them key frames. (H.264 in MP4 is fed by the clip e-mail
// test, whose received clip plays.)
TEST_F(CameraFeedTest, FramesAreFedWithTheirHeadersAndEveryBufferComesBack) {
  struct Case {
    const char* name;
    const char* codecArgs;
    uint32_t hostCodec;
    uint64_t keyFrames;
    const char* payloadHead;
  } cases[] = {
      {"h265.mp4",
       "-c:v libx265 -pix_fmt yuv420p "
       "-x265-params keyint=10:min-keyint=10:scenecut=0:log-level=error",
       6, 4, "\0\0"},
      {"h264.h264", "-c:v libx264 -pix_fmt yuv420p -x264-params keyint=10:min-keyint=10", 5, 4,
       "\0\0"},
      {"mjpeg.avi", "-c:v mjpeg -pix_fmt yuvj420p -q:v 5", 0, 40, "\xFF\xD8"},
  };
  StartHost();
  uint64_t lent = 0;
  uint32_t streamId = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t frames = 0;
    refhost::FeedOptions options;
    options.path = dir().File(c.name);
    testsupport::MakeTestVideo(
        options.path, std::string("testsrc=size=320x240:rate=25 -frames:v 40 ") + c.codecArgs);
    options.streamId = streamId;
    options.realTime = false;
    options.observer = [&](const refhost::FrameHeader& header, const uint8_t* payload) {
      EXPECT_EQ(streamId, header.streamId);
      EXPECT_EQ(frames++, header.sequence);
      EXPECT_TRUE(header.sequence > 0 || header.flags == refhost::kFrameFlagKey);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(payload), 2),
                std::string(c.payloadHead, 2));
    };
    refhost::CameraFeed feed(host(), host().Frames(), options);
    std::string error;
    ASSERT_TRUE(feed.Run(&error)) << error;
    EXPECT_EQ(c.hostCodec, feed.Format().codec);
    EXPECT_EQ(std::make_tuple(320u, 240u, 25.0),
              std::make_tuple(feed.Format().width, feed.Format().height, feed.Format().fps));
    const refhost::FeedStats stats = feed.Stats();
    EXPECT_EQ(40u, frames);
    EXPECT_EQ(40u, stats.kept + stats.refused);
    EXPECT_EQ(c.keyFrames, stats.keyFrames);
    EXPECT_EQ(0u, stats.failed);
    lent += stats.frames;
    ++streamId;
  }
  ExpectFramesReturned();
  EXPECT_EQ(lent, host().Frames().Counts().allocated);
}

// The codec libraries live in the host's process too. While the module is
// loaded their warnings and errors reach the host's log (not its standard
// error); after Unload they print by themselves again, and no call reaches
// the module that is gone. A buffer never returned is reported at shutdown.
TEST_F(CameraFeedTest, CodecWarningsWhileTheModuleIsLoadedAndLostBuffersReachTheHostsLog) {
  StartHost();
  av_log(nullptr, AV_LOG_WARNING, "codec warning %d\n", 1);
  av_log(nullptr, AV_LOG_ERROR, "codec error\n");
  av_log(nullptr, AV_LOG_INFO, "codec chatter\n");
  ASSERT_NE(nullptr, host().Frames().Allocate(64));
  host().Stop();
  av_log(nullptr, AV_LOG_WARNING, "codec warning after unload\n");
  std::vector<std::string> texts;
  for (const refhost::LogLine& line : host().Log().Lines()) {
    if (line.text.rfind("codec ", 0) == 0) texts.push_back(line.text);
  }
  EXPECT_EQ((std::vector<std::string>{"codec warning 1", "codec error"}), texts);
  EXPECT_TRUE(host().Log().Contains("host: frame buffers: 1 never returned (64 bytes)"));
}

}  // namespace
