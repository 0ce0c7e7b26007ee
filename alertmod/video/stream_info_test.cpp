#include "alertmod/video/stream_info.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "alertmod/diag/log.h"
#include "alertmod/video/ps_convert_stream.h"
#include "alertmod/video/ps_packet.h"
#include "alertmod/video/testing/clip_media.h"
#include "tests/support/temp_dir.h"

namespace hx {
namespace {

TEST(PacketTimeTest, MillisecondsToFieldsAndBack) {
  const std::pair<int64_t, const char*> cases[] = {{1234567, "1970-01-01 00:20:34.567"},
                                                   {1700000000123, "2023-11-14 22:13:20.123"},
                                                   {951782400000, "2000-02-29 00:00:00.000"}};
  for (const auto& c : cases) {
    _PSFILE_PACKET packet;
    SetPacketTime(c.first, &packet);
    char fields[32];
    std::snprintf(fields, sizeof fields, "%04u-%02u-%02u %02u:%02u:%02u.%03u", packet.year,
                  packet.month, packet.day, packet.hour, packet.minute, packet.second,
                  packet.millisecond);
    EXPECT_STREQ(fields, c.second);
    EXPECT_EQ(packet.seconds, c.first / 1000);
    EXPECT_EQ(PacketTime(packet, 1000000), c.first * 1000);
    packet.seconds = 42;  // reading ignores it
    EXPECT_EQ(PacketTime(packet), c.first);
  }
}

_PSFILE_PACKET Packet(const std::vector<uint8_t>& payload, bool key, int64_t timeMs,
                      uint16_t stream = 0) {
  _PSFILE_PACKET packet;
  packet.streamIndex = stream;
  packet.frameType = key ? kPSKeyFrame : 0;
  packet.size = static_cast<uint32_t>(payload.size());
  packet.data = payload.data();
  SetPacketTime(timeMs, &packet);
  return packet;
}

class StreamInfoTest : public cliptest::ClipTest {
 protected:
  void SetUp() override {
    // Every frame a key frame, so that any frame may end a clip.
    m_frames = Frames({kCodecH264, 320, 240, 6, 1});
    ASSERT_EQ(m_frames.size(), 6u);
  }

  bool Write(videomake::CStreamInfo& info, size_t frame, int64_t timeMs, uint32_t frameType) {
    const std::vector<uint8_t>& payload = m_frames[frame].payload;
    return info.WriteFrame(payload.data(), static_cast<uint32_t>(payload.size()), timeMs, 0,
                           frameType);
  }

  // One video stream of 320 x 240 pixels at 25 frames per second.
  videomake::CStreamInfo Stream(uint8_t codec) {
    return videomake::CStreamInfo(1, codec, 320, 240, 25, "", 0, nullptr, m_env);
  }

  std::vector<cliptest::MediaFrame> m_frames;
};

TEST_F(StreamInfoTest, DescribesOneStream) {
  // The codec given, and the codec the descriptor carries.
  for (const auto& c : {std::make_pair(5, 133), std::make_pair(132, 132)}) {
    videomake::CStreamInfo info(1, c.first, 1920, 1080, 25, "x.mov", 1000, nullptr, m_env);
    PSStreamDescriptor descriptor;
    descriptor.unused = 0x5A;
    ASSERT_TRUE(info.GetStreamHeader(0, &descriptor));
    EXPECT_EQ(descriptor.codec, c.second);
    EXPECT_EQ(descriptor.unused, 0x5A);
    EXPECT_EQ(descriptor.width16, 120);
    EXPECT_EQ(descriptor.height16, 67);
    EXPECT_FALSE(info.GetStreamHeader(1, &descriptor));
  }
}

TEST_F(StreamInfoTest, FeedingFollowsKeyFramesAndTheSpan) {
  const std::string path = m_dir.File("span.mov");
  videomake::CStreamInfo info(3, 5, 320, 240, 25, path.c_str(), 1000, m_host.callback(), m_env);
  EXPECT_FALSE(Write(info, 1, 900, 0));  // nothing before the first key frame
  EXPECT_TRUE(Write(info, 0, 1000, 1));  // opens the file
  EXPECT_TRUE(Write(info, 1, 1400, 0));
  EXPECT_FALSE(Write(info, 2, 0, 0));     // no time
  EXPECT_TRUE(Write(info, 3, 2000, 1));   // exactly the span
  EXPECT_FALSE(Write(info, 4, 2001, 1));  // beyond it: the clip is complete
  info.Close();
  EXPECT_EQ(cliptest::Probe(path).at("nb_read_packets"), "3");
  EXPECT_EQ(cliptest::DecodeErrors(path), "");
}

// The open fails and is logged, and the caller is still asked for frames
// until the next key frame retries.
TEST_F(StreamInfoTest, AFileThatCannotBeOpenedIsLogged) {
  const std::string path = m_dir.File("clip.unknown");
  videomake::CStreamInfo info(3, 5, 320, 240, 25, path.c_str(), 1000, m_host.callback(), m_env);
  EXPECT_TRUE(Write(info, 0, 1000, 1));
  EXPECT_TRUE(Write(info, 1, 1040, 0));
  info.Close();
  EXPECT_EQ(m_host.LogTexts(LogLevelError),
            std::vector<std::string>{"failed to start mp4/mov file for 3: -1"});
}

TEST_F(StreamInfoTest, OpenFailsCleanly) {
  struct Case {
    std::string file;
    uint8_t codec;
    uint8_t primaryCodec;
    uint8_t streamFlags;
  };
  const Case cases[] = {
      {"clip.unknown", kPSCodecH264, kPSCodecNone, 0},  // no container for the name
      {"missing/clip.mov", kPSCodecH264, kPSCodecNone, 0},
      {"clip.webm", kPSCodecH264, kPSCodecNone, 0},  // the container cannot store the stream
      {"clip.mov", kPSCodecH264, 200, 0},            // primary codec unknown
      {"clip.webm", kPSCodecH264, kPSCodecNone, kPSHeaderMjpegStreams},
      {"clip.mov", kPSCodecPcm16, kPSCodecNone, 0},  // audio is not passed through
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    PSFileHeader header;
    header.primaryCodec = c.primaryCodec;
    header.streamFlags = c.streamFlags;
    PSConvertAVCodecStream muxer(m_env);
    const std::string path = m_dir.File(c.file);
    EXPECT_EQ(muxer.Open(header, Stream(c.codec), path), kConvertOpenFailed);
    EXPECT_FALSE(testsupport::FileExists(path));
    EXPECT_EQ(muxer.WritePacket(Packet({0, 0, 1, 9}, true, 1000)), kConvertOpenFailed);
    EXPECT_EQ(muxer.Close(), 0);
  }
}

TEST_F(StreamInfoTest, DescribesItsStreams) {
  PSConvertAVCodecStream muxer(m_env);
  EXPECT_TRUE(muxer.CanWrite("a.mp4"));
  EXPECT_FALSE(muxer.CanWrite("a.unknown"));
  EXPECT_EQ(muxer.WriteHeader(), kConvertHeaderFailed);
  const std::string path = m_dir.File("empty.mp4");
  ASSERT_EQ(muxer.Open(PSFileHeader(), Stream(kPSCodecH265), path), 0);
  EXPECT_DOUBLE_EQ(muxer.FrameRate(0), 25.0);
  EXPECT_EQ(muxer.FrameDuration(0), 40);
  EXPECT_EQ(muxer.FrameDuration(1), 0);
  // Packets of streams that were not created are ignored.
  EXPECT_EQ(muxer.WritePacket(Packet({0, 0, 1, 0x40, 1}, true, 1000, 1)), 0);
  EXPECT_EQ(muxer.WritePacket(Packet({0, 0, 1, 0x40, 1}, true, 1000, 60)), 0);
  // Nothing was written, so the file cannot be finished and is not left.
  EXPECT_EQ(muxer.Close(), kConvertHeaderFailed);
  EXPECT_FALSE(testsupport::FileExists(path));
}

// The header waits until the first group of pictures is whole. A refused
// header is not retried; a movie header that finds no room (and no extent
// to raise it by) leaves the file unfinished. Neither file is left.
TEST_F(StreamInfoTest, AFileThatCannotBeFinishedIsRemoved) {
  const std::pair<const char*, int> cases[] = {{"not a number", kConvertHeaderFailed}, {"100", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    PSConvertAVCodecStream muxer(m_env);
    muxer.SetOptions({{"moov_size", c.first, 0}});
    const std::string path = m_dir.File("unfinished.mov");
    ASSERT_EQ(muxer.Open(PSFileHeader(), Stream(kPSCodecH264), path), 0);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(muxer.WritePacket(Packet(m_frames[i].payload, true, 1000 + 40 * i)),
                i == 0 ? 0 : c.second);
    }
    EXPECT_LT(muxer.Close(), 0);
    EXPECT_FALSE(testsupport::FileExists(path));
  }
}

}  // namespace
}  // namespace hx
