#include "alertmod/video/video_buffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "alertmod/diag/log.h"
#include "alertmod/video/video_test_util.h"

namespace {

using videotest::CountingReady;
using videotest::FakeBuffer;
using videotest::Format;

class BufferTest : public videotest::VideoBufferTest {};

// Mended: a payload offset beyond the buffer made every reader of the frame
// (the still writer above all) read outside the host's buffer, and an empty
// payload ended its clip there, losing every later frame.
TEST_F(BufferTest, MalformedFramesAreRefusedWithOneWarningPerStream) {
  struct Case {
    const char* what;
    const void* data;
    uint32_t size;
    uint32_t payloadOffset;
    bool kept;
  } cases[] = {
      {"offset beyond the length", FakeBuffer(1), 100, 101, false},
      {"largest offset", FakeBuffer(2), 100, 0xFFFFFFFFu, false},
      {"no data", nullptr, 100, 0, false},
      {"no length", FakeBuffer(3), 0, 0, false},
      {"empty payload", FakeBuffer(4), 100, 100, false},
      {"offset inside", FakeBuffer(5), 100, 32, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.kept, buffer.AddFrame(3, hx::kKeyFrameType, c.payloadOffset, c.data, c.size,
                                      Format(hx::kCodecH264)));
  }
  EXPECT_FALSE(buffer.AddFrame(4, hx::kKeyFrameType, 9, FakeBuffer(6), 8, Format(5)));
  EXPECT_EQ(nullptr, buffer.FindStream(4));
  EXPECT_EQ(host.LogTexts(hx::LogLevelWarning),
            (std::vector<std::string>{
                "Refused a malformed video frame of stream 3 (length 100, payload offset 101)",
                "Refused a malformed video frame of stream 4 (length 8, payload offset 9)"}));
  const hx::Gop& gop = buffer.FindStream(3)->History().Gops().back();
  EXPECT_EQ(32u, gop.frames.back().payloadOffset);
  buffer.RemoveStream(3);
  EXPECT_EQ(1u, videotest::ReleaseCount(host));
}

TEST_F(BufferTest, TriggerIsComposedFromSecondsAndMillisecondsAndNegativeLimitsCountAsNone) {
  ASSERT_TRUE(Feed(true, 100, 1000));
  auto capture = buffer.AttachEmailStream(kStream, -5, -1, 12, 345, nullptr);
  ASSERT_TRUE(capture);
  EXPECT_EQ(12345u, capture->TriggerMs());
  EXPECT_EQ(0u, capture->MaxDurationMs());
  EXPECT_TRUE(capture->Done());
  auto wide = buffer.AttachEmailStream(kStream, 0, 0x7FFFFFFF, 4294967, 295, nullptr);
  EXPECT_EQ(0xFFFFFFFFu, wide->TriggerMs());
  EXPECT_EQ(0xFFFFFFFFu, wide->MaxDurationMs());
}

TEST_F(BufferTest, SetMaxBytesLimitsHistoriesButNotAttachedCaptures) {
  ASSERT_TRUE(Feed(true, 100, 1000));
  auto capture = Attach(0, 60, nullptr);
  buffer.SetMaxBytes(250);
  ASSERT_TRUE(Feed(false, 100, 1100));
  EXPECT_TRUE(Feed(false, 100, 1200));  // the capture takes what the history cannot
  EXPECT_TRUE(buffer.FindStream(kStream)->History().WaitForKey());
  EXPECT_EQ(3u, capture->FrameCount());
  ASSERT_TRUE(Feed(true, 100, 1300, Format(hx::kCodecH264), 8));
  EXPECT_EQ(250u, buffer.FindStream(8)->History().MaxBytes());
}

// The capture is finished once although finished again, and lets go of its
// completion after firing it.
TEST_F(BufferTest, RemoveStreamReleasesItsFramesAndFinishesItsCaptures) {
  for (int32_t id : {9, -4, 7, 0}) ASSERT_TRUE(Feed(true, 100, 1000, Format(5), id));
  ASSERT_TRUE(Feed(false, 100, 1100, Format(5), 7));
  auto ready = std::make_shared<CountingReady>();
  auto capture = Attach(10, 60, ready, 7);
  ASSERT_FALSE(capture->Done());
  buffer.RemoveStream(7);
  buffer.RemoveStream(1234);
  EXPECT_TRUE(capture->Done());
  EXPECT_EQ(1, ready->calls);
  capture->Finish();
  EXPECT_EQ(1, ready->calls);
  EXPECT_EQ(1, ready.use_count());
  EXPECT_EQ(0u, videotest::ReleaseCount(host));  // the capture still holds the frames
  capture.reset();
  EXPECT_EQ(2u, videotest::ReleaseCount(host));
  std::vector<int32_t> ids{99};
  buffer.StreamIds(&ids);
  buffer.StreamIds(nullptr);
  EXPECT_EQ((std::vector<int32_t>{99, -4, 0, 9}), ids);
}

}  // namespace
