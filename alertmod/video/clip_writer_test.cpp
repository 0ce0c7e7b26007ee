#include "alertmod/video/clip_writer.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "alertmod/diag/log.h"
#include "alertmod/video/nal_units.h"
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

// `payload` without its H.264 parameter sets.
std::vector<uint8_t> WithoutParameterSets(const std::vector<uint8_t>& payload) {
  std::vector<NalUnit> units;
  SplitNalUnits(payload.data(), payload.size(), &units);
  std::vector<uint8_t> out;
  for (const NalUnit& unit : units) {
    const uint8_t type = unit.data[0] & 0x1F;
    if (type == 7 || type == 8) continue;
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), unit.data, unit.data + unit.size);
  }
  return out;
}

using ClipWriterTest = cliptest::ClipTest;

// The rate comes from the arrival span: 50 frames over 1960 ms play at
// 51000 / 1960 = 26 frames per second. Arrival ticks wrap; the clip's
// timeline counts on from its first frame and keeps the whole clip. A key
// frame more than 1500 ms after the frame before it is logged.
TEST_F(ClipWriterTest, ClipsPlayBackWithTheirStreamDescription) {
  struct Case {
    MediaRecipe recipe;
    const char* extension;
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
      {{kCodecH264, 1920, 1080, 50, 25}, ".mov", "h264", "avc1", "26/1", fifty, true},
      {{kCodecH265, 1920, 1080, 50, 25}, ".mp4", "hevc", "hvc1", "26/1", fifty},
      {{kCodecMpeg4, 1280, 720, 50, 25}, ".mov", "mpeg4", "mp4v", "26/1", fifty},
      {{kCodecH264, 1280, 720, 50, 25, 2}, ".mov", "h264", "avc1", "26/1", fifty},
      {{kCodecH265, 1280, 720, 50, 25, 3}, ".mp4", "hevc", "hvc1", "26/1", fifty},
      {tenSeconds, ".mov", "h264", "avc1", "25/1", Arrivals(300, 100, 40), false, tenSecondsSha256},
      {{kCodecH264, 64, 64, 5400, 30}, ".mov", "h264", "avc1", "25/1", Arrivals(5400, 100, 40)},
      {{kCodecH264, 320, 240, 1, 5}, ".mov", "h264", "avc1", "2000/1", {7000}},
      {{kCodecH264, 320, 240, 2, 5}, ".mov", "h264", "avc1", "30/1", {7000, 7100}},
      {{kCodecH264, 320, 240, 2, 5}, ".mov", "h264", "avc1", "1/1", {7000, 12000}},
      {fifteen, ".mov", "h264", "avc1", "28/1", Arrivals(15, 0u - 400u, 40)},
      {fifteen, ".mov", "h264", "avc1", "28/1", Arrivals(15, 0, 40)},
      {fifteen, ".mov", "h264", "avc1", "4/1", gaps},
  };

  m_env.Reset(0, 1700000000);
  for (const Case& c : cases) {
    const std::string name = "clip" + std::to_string(&c - cases);
    SCOPED_TRACE(name);
    std::vector<MediaFrame> frames = Frames(c.recipe);
    ASSERT_FALSE(frames.empty());
    if (c.setsLate) frames[0].payload = WithoutParameterSets(frames[0].payload);
    HostClip clip(c.recipe, frames, kHostHeader, c.arrivals);
    std::vector<std::vector<uint8_t>> before;
    for (size_t i = 0; i < frames.size(); ++i) before.push_back(clip.Buffer(i));
    const std::string path = m_dir.File(name + c.extension);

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
    // Exact, not rounded down to 16-pixel units (1080 would become 1072).
    EXPECT_EQ(cliptest::TrackHeaderSize(file),
              std::to_string(c.recipe.width) + "x" + std::to_string(c.recipe.height));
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

TEST_F(ClipWriterTest, CodecsWithoutAContainerAreRefused) {
  for (uint32_t codec : {kCodecJpeg, 3u, 7u}) {
    SCOPED_TRACE(codec);
    HostClip clip({codec, 320, 240, 1, 1}, {MediaFrame{{1, 2, 3}, true}}, kHostHeader, 100, 40);
    const std::string path = m_dir.File("refused.mov");
    EXPECT_FALSE(WriteVideoAttachment(2, clip.Stream(), path, m_host.callback(), m_env));
    EXPECT_FALSE(testsupport::FileExists(path));
  }
  EXPECT_EQ(m_host.LogTexts(LogLevelWarning),
            std::vector<std::string>(3, "Invalid codec type received."));
}

// The still is the payload of the first frame; anything short of it is a
// failure, never a truncated picture.
TEST_F(ClipWriterTest, JpegStillIsThePayloadOfTheFirstFrame) {
  const std::vector<uint8_t> still = Frames({kCodecJpeg, 320, 240, 1, 1}).at(0).payload;
  const MediaRecipe recipe{kCodecJpeg, 320, 240, 2, 1};
  HostClip good(recipe, {MediaFrame{still, true}, MediaFrame{{9, 9, 9}, true}}, kHostHeader, 100,
                40);
  HostClip empty(recipe, {}, kHostHeader, 100, 40);
  HostClip headerOnly(recipe, {MediaFrame{{}, true}}, kHostHeader, 100, 40);
  HostClip taken(recipe, {MediaFrame{still, true}}, kHostHeader, 100, 40);
  taken.ClearBuffer(0);
  const std::pair<const HostClip*, std::string> failures[] = {{&empty, m_dir.File("a.jpg")},
                                                              {&good, ""},
                                                              {&taken, m_dir.File("b.jpg")},
                                                              {&headerOnly, m_dir.File("c.jpg")},
                                                              {&good, "/dev/full"}};
  for (const auto& c : failures) {
    EXPECT_FALSE(WriteJpegAttachment(c.first->Stream(), c.second, m_env)) << (&c - failures);
  }
  ASSERT_TRUE(WriteJpegAttachment(good.Stream(), m_dir.File("attachment.jpg"), m_env));
  EXPECT_EQ(cliptest::ReadBytes(m_dir.File("attachment.jpg")), still);
  EXPECT_EQ(cliptest::Probe(m_dir.File("attachment.jpg")).at("codec_name"), "mjpeg");
}

}  // namespace
}  // namespace hx
