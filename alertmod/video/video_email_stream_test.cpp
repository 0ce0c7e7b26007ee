#include "alertmod/video/video_email_stream.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "alertmod/video/video_buffer.h"
#include "alertmod/video/video_test_util.h"

namespace {

using videotest::CountingReady;
using videotest::Format;

// First-frame arrival of every GOP, oldest first.
std::vector<uint32_t> GopStarts(const std::deque<hx::Gop>& gops) {
  std::vector<uint32_t> starts;
  for (const hx::Gop& gop : gops) starts.push_back(gop.frames.front().arrivalMs);
  return starts;
}

class CaptureTest : public videotest::VideoBufferTest {
 protected:
  // GOPs of `frames` frames each, `stepMs` apart, starting at `fromMs`.
  void FeedGops(int gops, int frames, uint32_t fromMs, uint32_t stepMs) {
    uint32_t at = fromMs;
    for (int g = 0; g < gops; ++g) {
      for (int f = 0; f < frames; ++f, at += stepMs) ASSERT_TRUE(Feed(f == 0, 100, at));
    }
  }
  std::shared_ptr<CountingReady> ready = std::make_shared<CountingReady>();
};

TEST_F(CaptureTest, PreTriggerWalkStagesGopsEndingWithinTheWindowAndStopsAtTheFirstOlder) {
  // GOPs [1000, 2000], [2500, 3000], [4000, 7000].
  const uint32_t frames[][2] = {{1000, 1}, {2000, 0}, {2500, 1}, {3000, 0}, {4000, 1}, {7000, 0}};
  for (const auto& f : frames) ASSERT_TRUE(Feed(f[1] == 1, 100, f[0]));
  struct Case {
    uint32_t triggerMs;
    std::vector<uint32_t> staged;
  } cases[] = {{8000, {2500}}, {8001, {}}, {7000, {1000, 2500}}, {7001, {2500}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.triggerMs);
    tick.SetTick(c.triggerMs);
    auto capture = Attach(5, 60, nullptr);
    EXPECT_EQ(std::vector<uint32_t>{4000}, GopStarts(capture->Gops()));
    EXPECT_EQ(c.staged, GopStarts(capture->Staging().Gops()));
    EXPECT_FALSE(capture->Done());
  }
}

TEST_F(CaptureTest, FinishMovesStagedGopsThatFitTheDuration) {
  FeedGops(4, 10, 1000, 100);  // GOPs start at 1000, 2000, 3000, 4000
  tick.SetTick(5000);
  auto capture = Attach(10, 3, ready);
  EXPECT_EQ((std::vector<uint32_t>{1000, 2000, 3000}), GopStarts(capture->Staging().Gops()));
  capture->Finish();
  // Newest frame 4900: the GOP from 2000 still fits 3 s, the one from 1000 not.
  EXPECT_EQ((std::vector<uint32_t>{2000, 3000, 4000}), GopStarts(capture->Gops()));
  EXPECT_TRUE(capture->Staging().Empty());
  EXPECT_EQ(1, ready->calls);
  capture->Finish();
  EXPECT_EQ(1, ready->calls);
}

// A staged GOP joins once the time after the trigger matches its distance
// before it; one that no longer fits the duration discards the staging.
TEST_F(CaptureTest, StagedGopsJoinAsTimeAfterTheTriggerMatchesTheirDistance) {
  struct Step {
    uint32_t atMs;
    size_t clipGops;
  };
  struct Case {
    int32_t maxSeconds;
    std::vector<Step> steps;
  } cases[] = {{10, {{4100, 1}, {5099, 1}, {5100, 2}, {6099, 2}, {6100, 3}}},
               {3, {{5100, 1}}}};  // 5100 - 2000 exceeds 3 s
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxSeconds);
    buffer.RemoveStream(kStream);
    FeedGops(3, 10, 1000, 100);  // GOPs [1000..1900], [2000..2900], [3000..3900]
    tick.SetTick(4000);
    auto capture = Attach(5, c.maxSeconds, nullptr);
    const size_t released = videotest::ReleaseCount(host);
    for (const Step& step : c.steps) {
      ASSERT_TRUE(Feed(false, 100, step.atMs));
      EXPECT_EQ(step.clipGops, capture->Gops().size()) << step.atMs;
    }
    EXPECT_TRUE(capture->Staging().Empty());
    EXPECT_FALSE(capture->Done());
    EXPECT_EQ(released, videotest::ReleaseCount(host));  // the capture holds every frame
  }
}

// The clip's span may reach the limit exactly; a frame beyond it ends the
// capture without joining. Also across the wrap of the 32-bit tick.
TEST_F(CaptureTest, SpanExactlyAtTheLimitCompletesAndAFrameBeyondIsNotAdded) {
  struct Case {
    const char* what;
    uint32_t base;
    uint32_t lastOffset;
  } cases[] = {
      {"exactly at the limit", 1000, 2000},
      {"exactly at the limit across the wrap", 0xFFFFFC18u, 2000},
      {"one below, then beyond", 1000, 1999},
      {"one below, then beyond, across the wrap", 0xFFFFFFFFu, 1999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    buffer.RemoveStream(kStream);
    auto done = std::make_shared<CountingReady>();
    ASSERT_TRUE(Feed(true, 100, c.base));
    auto capture = Attach(0, 2, done);
    ASSERT_TRUE(Feed(false, 100, c.base + 500));
    ASSERT_TRUE(Feed(false, 100, c.base + c.lastOffset));
    EXPECT_EQ(c.lastOffset == 2000, capture->Done());
    EXPECT_TRUE(Feed(false, 100, c.base + 2001));  // the history keeps it
    EXPECT_TRUE(capture->Done());
    EXPECT_EQ(3u, capture->FrameCount());
    EXPECT_EQ(1, done->calls);
  }
}

TEST_F(CaptureTest, ByteLimitEndsTheCapture) {
  buffer.SetMaxBytes(1000);
  ASSERT_TRUE(Feed(true, 400, 1000));
  auto capture = Attach(0, 60, ready);
  ASSERT_TRUE(Feed(false, 400, 1100));
  EXPECT_FALSE(capture->Done());
  ASSERT_TRUE(Feed(true, 300, 1200));  // history drops its GOP and keeps this one
  EXPECT_TRUE(capture->Done());
  EXPECT_EQ(800u, capture->ByteCount());
}

TEST_F(CaptureTest, FormatChangeCompletesCapturesAndRestartsTheHistory) {
  FeedGops(2, 5, 1000, 100);
  tick.SetTick(2500);
  auto capture = Attach(10, 60, ready);
  const hx::StreamFormat formats[] = {Format(hx::kCodecH264, 1280, 480),
                                      Format(hx::kCodecH264, 1280, 720),
                                      Format(hx::kCodecH265, 1280, 720)};
  for (const hx::StreamFormat& format : formats) {
    ASSERT_TRUE(Feed(true, 100, tick.TickMs() + 100, format));
    EXPECT_EQ(1u, buffer.FindStream(kStream)->History().Frames());
  }
  EXPECT_TRUE(capture->Done());
  EXPECT_EQ(1, ready->calls);
  // Finishing drew the staged GOP into the clip; the new frame is in neither.
  EXPECT_EQ((std::vector<uint32_t>{1000, 1500}), GopStarts(capture->Gops()));
  EXPECT_EQ(640u, capture->Width());
  EXPECT_TRUE(buffer.FindStream(kStream)->Attached().empty());

  // The two leading words take part in no comparison.
  hx::StreamFormat same = formats[2];
  same.lead0 = 77;
  same.lead1 = 88;
  ASSERT_TRUE(Feed(false, 100, tick.TickMs() + 100, same));
  EXPECT_EQ(2u, buffer.FindStream(kStream)->History().Frames());
}

// Mended: with no picture yet, a dependent frame used to complete a capture
// (one without a duration or a timed one), sending the notification without
// any picture.
TEST_F(CaptureTest, ACaptureOfAnEmptyHistoryWaitsForAKeyFrame) {
  for (int32_t seconds : {0, 1}) {
    SCOPED_TRACE(seconds);
    buffer.RemoveStream(kStream);
    auto done = std::make_shared<CountingReady>();
    ASSERT_FALSE(Feed(false, 100, 1000));  // the stream has a buffer, no GOP
    auto capture = Attach(5, seconds, done);
    EXPECT_FALSE(Feed(false, 100, 1100));
    EXPECT_FALSE(capture->Done());
    EXPECT_TRUE(Feed(true, 100, 1200));
    EXPECT_EQ(seconds == 0, capture->Done());  // without a duration the key frame ends it
    EXPECT_TRUE(Feed(false, 100, 2200));
    EXPECT_TRUE(capture->Done());
    EXPECT_EQ(1200u, capture->FirstFrameMs());
    EXPECT_EQ(1, done->calls);
  }
}

// Mended: a capture copied a history GOP that had skipped frames and then
// appended live frames behind the hole.
TEST_F(CaptureTest, ACaptureOfAHistoryWaitingForAKeyFrameWaitsToo) {
  buffer.SetMaxBytes(300);
  ASSERT_TRUE(Feed(true, 200, 1000));
  ASSERT_FALSE(Feed(false, 200, 1100));  // skipped: the open GOP is full
  buffer.SetMaxBytes(10000);
  tick.SetTick(1150);
  auto capture = Attach(0, 60, ready);
  EXPECT_FALSE(Feed(false, 200, 1200));
  EXPECT_EQ(1u, capture->FrameCount());
  EXPECT_TRUE(Feed(true, 200, 1300));
  EXPECT_EQ((std::vector<uint32_t>{1000, 1300}), GopStarts(capture->Gops()));
}

}  // namespace
