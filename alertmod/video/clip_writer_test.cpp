#include "alertmod/video/clip_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>

#include "alertmod/diag/log.h"
#include "alertmod/video/ps_convert_stream.h"
#include "alertmod/video/ps_packet.h"
#include "alertmod/video/stream_info.h"
#include "alertmod/video/testing/clip_media.h"
#include "tests/support/temp_dir.h"

namespace hx {
namespace {

using cliptest::Arrivals;
using cliptest::HostClip;
using cliptest::MediaFrame;
using cliptest::MediaRecipe;

// Put in front of every payload, as the host does with its frame header. Its
// binary fields may look like a start code, as this one does.
const std::string kHostHeader("HOSTFRAME\x00\x00\x01\x65HEADER-24B", 24);

using ClipWriterTest = cliptest::ClipTest;

// The rate comes from the arrival span: 50 frames over 1960 ms play at
// 51000 / 1960 = 26 frames per second. Arrival ticks wrap; the clip's
// timeline counts on from its first frame and keeps the whole clip. A key
// frame more than 1500 ms after the frame before it is logged.
TEST_F(ClipWriterTest, ClipsPlayBackWithTheirStreamDescription) {
  struct Case {
    MediaRecipe recipe;
    const char* codecName;
    const char* tag;
    const char* rate;
    std::vector<uint32_t> arrivals;
    bool setsLate = false;         // only the second key frame carries the parameter sets
    const char* sha256 = nullptr;  // null: any content
  };
  // 30 frames and one key frame a second, few bytes a frame, for 10 s and 3
  // minutes. The movie header of 10 s fits the 16352 bytes always reserved
  // for it, and its file stays as it always was; that of 3 minutes needs more.
  const MediaRecipe tenSeconds{kCodecH264, 64, 64, 300, 30};
  const char* const tenSecondsSha256 =
      "ff89b613932298e9d39c7bc972e7fc337a1e4fe2475a2311a0c8be05fea8ed65";
  // Then key frames at 0, 5 and 10; one frame counts a span of 1 ms, sparse
  // frames still play, and the eleventh or the first frame arrives at tick 0.
  const std::vector<uint32_t> fifty = Arrivals(50, 5000, 40);
  const MediaRecipe fifteen{kCodecH264, 320, 240, 15, 5};
  // Frames 5 and 10 of these come 1500 and 1640 ms after the frame before.
  std::vector<uint32_t> gaps = Arrivals(15, 10000, 40);
  for (size_t i = 5; i < gaps.size(); ++i) gaps[i] += i < 10 ? 1460 : 3060;
  const Case cases[] = {
      {{kCodecH264, 1920, 1080, 50, 25}, "h264", "avc1", "26/1", fifty, true},
      {{kCodecH265, 1920, 1080, 50, 25}, "hevc", "hvc1", "26/1", fifty},
      {{kCodecMpeg4, 1280, 720, 50, 25}, "mpeg4", "mp4v", "26/1", fifty},
      {{kCodecH264, 1280, 720, 50, 25, 2}, "h264", "avc1", "26/1", fifty},
      {{kCodecH265, 1280, 720, 50, 25, 3}, "hevc", "hvc1", "26/1", fifty},
      {tenSeconds, "h264", "avc1", "25/1", Arrivals(300, 100, 40), false, tenSecondsSha256},
      {{kCodecH264, 64, 64, 5400, 30}, "h264", "avc1", "25/1", Arrivals(5400, 100, 40)},
      {{kCodecH264, 320, 240, 1, 5}, "h264", "avc1", "2000/1", {7000}},
      {{kCodecH264, 320, 240, 2, 5}, "h264", "avc1", "30/1", {7000, 7100}},
      {{kCodecH264, 320, 240, 2, 5}, "h264", "avc1", "1/1", {7000, 12000}},
      {fifteen, "h264", "avc1", "28/1", Arrivals(15, 0u - 400u, 40)},
      {fifteen, "h264", "avc1", "28/1", Arrivals(15, 0, 40)},
      {fifteen, "h264", "avc1", "4/1", gaps},
  };

  m_env.Reset(0, 1700000000);
  for (const Case& c : cases) {
    const std::string name = "clip" + std::to_string(&c - cases);
    SCOPED_TRACE(name);
    std::vector<MediaFrame> frames = Frames(c.recipe);
    ASSERT_FALSE(frames.empty());
    if (c.setsLate) {  // the first frame loses all before its picture
      std::vector<uint8_t>& first = frames[0].payload;
      const uint8_t picture[] = {0, 0, 1, 0x65};
      first.erase(first.begin(), std::search(first.begin(), first.end(), picture, picture + 4));
    }
    HostClip clip(c.recipe, frames, kHostHeader, c.arrivals);
    std::vector<std::vector<uint8_t>> before;
    for (size_t i = 0; i < frames.size(); ++i) before.push_back(clip.Buffer(i));
    const std::string path = m_dir.File(name + (c.recipe.codec == kCodecH265 ? ".mp4" : ".mov"));

    ASSERT_TRUE(WriteVideoAttachment(9, clip.Stream(), path, m_host.callback(), m_env));

    const std::map<std::string, std::string> expected = {
        {"TAG:creation_time", "2023-11-14T22:13:20.000000Z"},
        {"codec_name", c.codecName},
        {"codec_tag_string", c.tag},
        {"width", std::to_string(c.recipe.width)},
        {"height", std::to_string(c.recipe.height)},
        {"nb_read_packets", std::to_string(c.recipe.frames)},
        {"r_frame_rate", c.rate},
        {"TAG:language", "eng"}};
    EXPECT_EQ(cliptest::Probe(path), expected);
    EXPECT_EQ(cliptest::DecodeErrors(path), "");
    // Shown in display order, B-frames included.
    const std::vector<int64_t> shown = cliptest::FramePresentationTimes(path);
    EXPECT_EQ(shown.size(), frames.size());
    for (size_t i = 1; i < shown.size(); ++i) ASSERT_LT(shown[i - 1], shown[i]) << i;

    const std::vector<uint8_t> file = cliptest::ReadBytes(path);
    const std::string bytes(file.begin(), file.end());
    EXPECT_EQ(bytes.find("elst"), std::string::npos);
    // The track header ends with the exact picture size, not rounded down to
    // 16-pixel units (1080 would become 1072), in 16.16 fixed point.
    const auto size = [](uint32_t n) { return std::string{char(n >> 8), char(n), 0, 0}; };
    EXPECT_EQ(bytes.substr(bytes.find("tkhd") + 80, 8),
              size(c.recipe.width) + size(c.recipe.height));
    // The reserved movie header comes first.
    EXPECT_LT(bytes.find("moov"), bytes.find("mdat"));
    EXPECT_GE(bytes.find("mdat"), 16352u + 4);
    if (c.sha256 != nullptr) {
      EXPECT_EQ(testsupport::RunCommand({"sha256sum", path}).output.substr(0, 64), c.sha256);
    }

    // Only the payload reaches the file, and the host's buffers stay as lent.
    EXPECT_EQ(bytes.find("HEADER-24B"), std::string::npos);
    for (size_t i = 0; i < frames.size(); ++i) ASSERT_EQ(clip.Buffer(i), before[i]) << i;
  }
  EXPECT_EQ(m_host.LogTexts(LogLevelError),
            std::vector<std::string>{"Existing at full_ts - m_activeClip->LastFrame gap is 1640"});
}

// The still is the payload of the first frame; anything short of it is a
// failure, never a truncated picture. Stills make no clip: only H.264, H.265
// and MPEG-4 visual have a container.
TEST_F(ClipWriterTest, JpegStillIsThePayloadOfTheFirstFrame) {
  const std::vector<uint8_t> still = Frames({kCodecJpeg, 320, 240, 1, 1}).at(0).payload;
  const MediaRecipe recipe{kCodecJpeg, 320, 240, 2, 1};
  HostClip good(recipe, {{still, true}, {{9, 9, 9}, true}}, kHostHeader, 100, 40);
  HostClip empty(recipe, {}, kHostHeader, 100, 40);
  HostClip headerOnly(recipe, {MediaFrame{{}, true}}, kHostHeader, 100, 40);
  HostClip taken(recipe, {MediaFrame{still, true}}, kHostHeader, 100, 40);
  taken.ClearBuffer(0);
  const std::string jpg = m_dir.File("a.jpg");
  const std::pair<const HostClip*, std::string> failures[] = {
      {&empty, jpg}, {&good, ""}, {&taken, jpg}, {&headerOnly, jpg}, {&good, "/dev/full"}};
  for (const auto& c : failures) {
    EXPECT_FALSE(WriteJpegAttachment(c.first->Stream(), c.second, m_env)) << (&c - failures);
  }
  ASSERT_TRUE(WriteJpegAttachment(good.Stream(), jpg, m_env));
  EXPECT_EQ(cliptest::ReadBytes(jpg), still);
  EXPECT_FALSE(
      WriteVideoAttachment(2, good.Stream(), m_dir.File("a.mov"), m_host.callback(), m_env));
  EXPECT_FALSE(testsupport::FileExists(m_dir.File("a.mov")));
  EXPECT_EQ(m_host.LogTexts(LogLevelWarning),
            std::vector<std::string>{"Invalid codec type received."});
}

// A key frame's packet.
_PSFILE_PACKET Packet(const std::vector<uint8_t>& payload, int64_t timeMs, uint16_t stream = 0) {
  _PSFILE_PACKET packet;
  packet.streamIndex = stream;
  packet.frameType = kPSKeyFrame;
  packet.size = static_cast<uint32_t>(payload.size());
  packet.data = payload.data();
  SetPacketTime(timeMs, &packet);
  return packet;
}

// One video stream of 320 x 240 pixels at 25 frames per second.
videomake::CStreamInfo Stream(uint8_t codec, platform::Env& env) {
  return videomake::CStreamInfo(1, codec, 320, 240, 25, "", 0, nullptr, env);
}

using StreamInfoTest = cliptest::ClipTest;

// The descriptor carries the codec as given or offset into the muxer's range.
TEST_F(StreamInfoTest, DescribesOneStream) {
  for (const auto& c : {std::make_pair(5, 133), std::make_pair(132, 132)}) {
    videomake::CStreamInfo info(1, c.first, 1920, 1080, 25, "x.mov", 1000, nullptr, m_env);
    PSStreamDescriptor descriptor;
    ASSERT_TRUE(info.GetStreamHeader(0, &descriptor));
    EXPECT_EQ(std::make_tuple(descriptor.codec, descriptor.width16, descriptor.height16),
              std::make_tuple(c.second, 120, 67));
  }
}

// A file that cannot be made fails at once, and harmlessly after. The header
// waits until the first group of pictures is whole. A refused header is not
// retried; a movie header that finds no room (and no extent to raise it by)
// leaves the file unfinished, as does a file without frames. None of these
// files is left.
TEST_F(StreamInfoTest, FilesThatCannotBeMadeOrFinishedAreNotLeft) {
  PSConvertAVCodecStream unmade(m_env);
  EXPECT_EQ(unmade.Open(PSFileHeader(), Stream(kPSCodecH264, m_env), m_dir.File("no/clip.mov")),
            kConvertOpenFailed);
  EXPECT_EQ(unmade.WritePacket(Packet({0, 0, 1, 9}, 1000)), kConvertOpenFailed);
  EXPECT_EQ(unmade.Close(), 0);
  // Every frame a key frame, so that any frame may end a clip.
  const std::vector<cliptest::MediaFrame> frames = Frames({kCodecH264, 320, 240, 3, 1});
  ASSERT_EQ(frames.size(), 3u);
  // The reserved size, the frames written and what the later ones return.
  const std::tuple<const char*, size_t, int> cases[] = {
      {"not a number", 3, kConvertHeaderFailed}, {"100", 3, 0}, {"16352", 0, 0}};
  for (const auto& [reserved, count, later] : cases) {
    SCOPED_TRACE(reserved);
    PSConvertAVCodecStream muxer(m_env);
    muxer.SetOptions({{"moov_size", reserved, 0}});
    const std::string path = m_dir.File("unfinished.mov");
    ASSERT_EQ(muxer.Open(PSFileHeader(), Stream(kPSCodecH264, m_env), path), 0);
    EXPECT_EQ(muxer.FrameDuration(0), 40);
    EXPECT_EQ(muxer.FrameDuration(1), 0);
    // Packets of streams that were not created are ignored.
    EXPECT_EQ(muxer.WritePacket(Packet(frames[0].payload, 1000, 60)), 0);
    for (size_t i = 0; i < count; ++i) {
      EXPECT_EQ(muxer.WritePacket(Packet(frames[i].payload, 1000 + 40 * i)), i == 0 ? 0 : later);
    }
    EXPECT_LT(muxer.Close(), 0);
    EXPECT_FALSE(testsupport::FileExists(path));
  }
}

}  // namespace
}  // namespace hx
