#include "alertmod/video/video_buffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "alertmod/diag/log.h"
#include "alertmod/video/video_test_util.h"

namespace {

using videotest::CountingReady;
using videotest::FakeBuffer;
using videotest::Format;
using videotest::LooseFrame;

// A GOP opens at a key frame; the oldest GOP goes for room, but the open one
// never loses its head: it waits for the next key frame instead. A frame
// larger than the limit empties the buffer and is refused.
TEST(GopBufferTest, KeyFramesOpenGopsAndAHeadlessGopWaitsForTheNextKey) {
  // What happens; the frame; then accepted, GOPs, bytes, waiting for a key frame.
  const std::tuple<const char*, bool, uint32_t, bool, size_t, uint64_t, bool> steps[] = {
      {"dependent before any key frame", false, 100, false, 0, 0, false},
      {"first key frame opens a GOP", true, 300, true, 1, 300, false},
      {"dependent fills to the limit", false, 700, true, 1, 1000, false},
      {"one open GOP at the limit", false, 1, false, 1, 1000, true},
      {"waits for a key even if small", false, 0, false, 1, 1000, true},
      {"key frame replaces the history", true, 500, true, 1, 500, false},
      {"second GOP", true, 200, true, 2, 700, false},
      {"oldest GOP dropped for room", false, 400, true, 1, 600, false},
      {"third GOP", true, 300, true, 2, 900, false},
      {"oversized dependent: drops to the open GOP", false, 2000, false, 1, 300, true},
      {"oversized key: nothing left", true, 2000, false, 0, 0, false},
      {"key fits again", true, 1000, true, 1, 1000, false},
  };
  hx::GopBuffer buffer(Format(hx::kCodecH264), 1000);
  uint32_t arrival = 1000;
  for (const auto& [what, key, size, accepted, gops, bytes, waitForKey] : steps) {
    SCOPED_TRACE(what);
    EXPECT_EQ(accepted, buffer.Push(LooseFrame(arrival += 40, key, size)));
    EXPECT_EQ(gops, buffer.Gops().size());
    EXPECT_EQ(bytes, buffer.Bytes());
    EXPECT_EQ(waitForKey, buffer.WaitForKey());
  }
}

using BufferTest = videotest::VideoBufferTest;

// Mended: a payload offset beyond the buffer made every reader of the frame
// (the still writer above all) read outside the host's buffer, and an empty
// payload ended its clip there, losing every later frame.
TEST_F(BufferTest, MalformedFramesAreRefusedWithOneWarningPerStream) {
  // An offset beyond the buffer or at its end (an empty payload), or no
  // buffer as the first frame of stream 4.
  for (uint32_t offset : {101u, 100u, 0u}) {
    const void* data = offset == 0 ? nullptr : FakeBuffer(offset);
    EXPECT_FALSE(buffer.AddFrame(offset == 0 ? 4 : 3, hx::kKeyFrameType, offset, data, 100,
                                 Format(hx::kCodecH264)));
  }
  EXPECT_TRUE(buffer.AddFrame(3, hx::kKeyFrameType, 32, FakeBuffer(5), 100, Format(5)));
  EXPECT_EQ(nullptr, buffer.FindStream(4));
  EXPECT_EQ(host.LogTexts(hx::LogLevelWarning),
            (std::vector<std::string>{
                "Refused a malformed video frame of stream 3 (length 100, payload offset 101)",
                "Refused a malformed video frame of stream 4 (length 100, payload offset 0)"}));
  buffer.RemoveStream(3);
  EXPECT_EQ(1u, videotest::ReleaseCount(host));
}

// Negative limits count as none, and the trigger's seconds and milliseconds
// saturate. A new limit of the histories spares the attached captures.
TEST_F(BufferTest, AttachComposesTheTriggerAndSetMaxBytesSparesAttachedCaptures) {
  ASSERT_TRUE(Feed(true, 100, 1000));
  auto none = buffer.AttachEmailStream(kStream, -5, -1, 12, 345, nullptr);
  EXPECT_EQ(12345u, none->TriggerMs());
  EXPECT_EQ(0u, none->MaxDurationMs());
  EXPECT_TRUE(none->Done());
  auto wide = buffer.AttachEmailStream(kStream, 0, 0x7FFFFFFF, 4294967, 295, nullptr);
  EXPECT_EQ(0xFFFFFFFFu, wide->TriggerMs());
  EXPECT_EQ(0xFFFFFFFFu, wide->MaxDurationMs());
  buffer.SetMaxBytes(250);
  ASSERT_TRUE(Feed(false, 100, 1100));
  EXPECT_TRUE(Feed(false, 100, 1200));  // the capture takes what the history cannot
  EXPECT_TRUE(buffer.FindStream(kStream)->History().WaitForKey());
  EXPECT_EQ(3u, wide->FrameCount());
}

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
    for (int f = 0; f < gops * frames; ++f)
      ASSERT_TRUE(Feed(f % frames == 0, 100, fromMs + f * stepMs));
  }
  std::shared_ptr<CountingReady> ready = std::make_shared<CountingReady>();
};

// Finishing moves the staged GOPs that fit the duration into the clip.
TEST_F(CaptureTest, PreTriggerWalkStagesGopsEndingWithinTheWindowAndStopsAtTheFirstOlder) {
  // GOPs [1000, 2000], [2500, 3000], [4000, 7000].
  const uint32_t frames[][2] = {{1000, 1}, {2000, 0}, {2500, 1}, {3000, 0}, {4000, 1}, {7000, 0}};
  for (const auto& f : frames) ASSERT_TRUE(Feed(f[1] == 1, 100, f[0]));
  // The trigger, the GOPs staged and those in the clip once finished.
  const std::tuple<uint32_t, std::vector<uint32_t>, std::vector<uint32_t>> cases[] = {
      {8000, {2500}, {2500, 4000}},
      {8001, {}, {4000}},
      {7000, {1000, 2500}, {2500, 4000}},  // 7000 - 1000 exceeds 5 s
      {7001, {2500}, {2500, 4000}}};
  for (const auto& [triggerMs, staged, finished] : cases) {
    SCOPED_TRACE(triggerMs);
    tick.SetTick(triggerMs);
    auto capture = Attach(5, 5, nullptr);
    EXPECT_EQ(std::vector<uint32_t>{4000}, GopStarts(capture->Gops()));
    EXPECT_EQ(staged, GopStarts(capture->Staging().Gops()));
    capture->Finish();
    EXPECT_EQ(finished, GopStarts(capture->Gops()));
  }
}

// A staged GOP joins once the time after the trigger matches its distance
// before it; one that no longer fits the duration discards the staging.
TEST_F(CaptureTest, StagedGopsJoinAsTimeAfterTheTriggerMatchesTheirDistance) {
  // The duration, and frame arrivals with the GOPs then in the clip.
  const std::pair<int32_t, std::vector<std::pair<uint32_t, size_t>>> cases[] = {
      {10, {{4100, 1}, {5099, 1}, {5100, 2}, {6099, 2}, {6100, 3}}},
      {3, {{5100, 1}}}};  // 5100 - 2000 exceeds 3 s
  for (const auto& [maxSeconds, steps] : cases) {
    SCOPED_TRACE(maxSeconds);
    buffer.RemoveStream(kStream);
    FeedGops(3, 10, 1000, 100);  // GOPs [1000..1900], [2000..2900], [3000..3900]
    tick.SetTick(4000);
    auto capture = Attach(5, maxSeconds, nullptr);
    const size_t released = videotest::ReleaseCount(host);
    for (const auto& step : steps) {
      ASSERT_TRUE(Feed(false, 100, step.first));
      EXPECT_EQ(step.second, capture->Gops().size()) << step.first;
    }
    EXPECT_TRUE(capture->Staging().Empty());
    EXPECT_FALSE(capture->Done());
    EXPECT_EQ(released, videotest::ReleaseCount(host));  // the capture holds every frame
  }
}

TEST_F(CaptureTest, FormatChangeCompletesCapturesAndRestartsTheHistory) {
  FeedGops(2, 5, 1000, 100);
  tick.SetTick(2500);
  auto capture = Attach(10, 60, ready);
  hx::StreamFormat format = Format(hx::kCodecH264, 1280, 720);
  ASSERT_TRUE(Feed(true, 100, tick.TickMs() + 100, format));
  EXPECT_EQ(1u, buffer.FindStream(kStream)->History().Frames());
  EXPECT_EQ(1, ready->calls);
  // Finishing drew the staged GOP into the clip; the new frame is in neither.
  EXPECT_EQ((std::vector<uint32_t>{1000, 1500}), GopStarts(capture->Gops()));
  EXPECT_EQ(640u, capture->Width());
  EXPECT_TRUE(buffer.FindStream(kStream)->Attached().empty());
  // The two leading words take part in no comparison; the codec does.
  format.lead0 = 77;
  format.lead1 = 88;
  ASSERT_TRUE(Feed(false, 100, tick.TickMs() + 100, format));
  EXPECT_EQ(2u, buffer.FindStream(kStream)->History().Frames());
  ASSERT_TRUE(Feed(true, 100, tick.TickMs() + 100, Format(hx::kCodecH265, 1280, 720)));
  EXPECT_EQ(1u, buffer.FindStream(kStream)->History().Frames());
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
  auto capture = Attach(0, 60, nullptr);
  EXPECT_FALSE(Feed(false, 200, 1200));
  EXPECT_TRUE(Feed(true, 200, 1300));
  EXPECT_EQ((std::vector<uint32_t>{1000, 1300}), GopStarts(capture->Gops()));
}

}  // namespace
