#include "alertmod/video/ps_convert_stream.h"

#include <gtest/gtest.h>

#include "alertmod/video/stream_info.h"
#include "alertmod/video/testing/clip_media.h"
#include "tests/support/temp_dir.h"

namespace hx {
namespace {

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

class StreamMuxerTest : public cliptest::ClipTest {
 protected:
  // One video stream of 320 x 240 pixels at 25 frames per second.
  videomake::CStreamInfo Stream(uint8_t codec) {
    return videomake::CStreamInfo(1, codec, 320, 240, 25, "", 0, nullptr, m_env);
  }

  PSConvertAVCodecStream m_muxer{m_env};
};

TEST_F(StreamMuxerTest, OpenFailsCleanly) {
  struct Case {
    const char* name;
    std::string file;
    uint8_t codec;
    uint8_t primaryCodec;
    uint8_t streamFlags;
  };
  const Case cases[] = {
      {"no container for the name", "clip.unknown", kPSCodecH264, kPSCodecNone, 0},
      {"directory missing", "missing/clip.mov", kPSCodecH264, kPSCodecNone, 0},
      {"container cannot store the stream", "clip.webm", kPSCodecH264, kPSCodecNone, 0},
      {"primary codec unknown", "clip.mov", kPSCodecH264, 200, 0},
      {"motion JPEG not storable", "clip.webm", kPSCodecH264, kPSCodecNone, kPSHeaderMjpegStreams},
      {"audio is not passed through", "clip.mov", kPSCodecPcm16, kPSCodecNone, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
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

TEST_F(StreamMuxerTest, DescribesItsStreams) {
  EXPECT_TRUE(m_muxer.CanWrite("a.mp4"));
  EXPECT_TRUE(m_muxer.CanWrite("a.mov"));
  EXPECT_FALSE(m_muxer.CanWrite("a.unknown"));
  EXPECT_EQ(m_muxer.WriteHeader(), kConvertHeaderFailed);
  const std::string path = m_dir.File("empty.mp4");
  ASSERT_EQ(m_muxer.Open(PSFileHeader(), Stream(kPSCodecH265), path), 0);
  EXPECT_DOUBLE_EQ(m_muxer.FrameRate(0), 25.0);
  EXPECT_EQ(m_muxer.FrameDuration(0), 40);
  EXPECT_EQ(m_muxer.FrameRate(1), 0);
  EXPECT_EQ(m_muxer.FrameDuration(1), 0);
  // Packets of streams that were not created are ignored.
  EXPECT_EQ(m_muxer.WritePacket(Packet({0, 0, 1, 0x40, 1}, true, 1000, 1)), 0);
  EXPECT_EQ(m_muxer.WritePacket(Packet({0, 0, 1, 0x40, 1}, true, 1000, 60)), 0);
  // Nothing was written, so the file cannot be finished and is not left.
  EXPECT_EQ(m_muxer.Close(), kConvertHeaderFailed);
  EXPECT_FALSE(testsupport::FileExists(path));
}

// The header waits until the first group of pictures is whole. A refused
// header is not retried; a movie header that finds no room (and no extent
// to raise it by) leaves the file unfinished. Neither file is left.
TEST_F(StreamMuxerTest, AFileThatCannotBeFinishedIsRemoved) {
  const std::vector<cliptest::MediaFrame> frames = Frames({kCodecH264, 320, 240, 3, 1});
  ASSERT_EQ(frames.size(), 3u);
  struct Case {
    const char* moovSize;
    int laterWrites;
  };
  for (const Case c : {Case{"not a number", kConvertHeaderFailed}, Case{"100", 0}}) {
    SCOPED_TRACE(c.moovSize);
    PSConvertAVCodecStream muxer(m_env);
    muxer.SetOptions({{"moov_size", c.moovSize, 0}});
    const std::string path = m_dir.File("unfinished.mov");
    ASSERT_EQ(muxer.Open(PSFileHeader(), Stream(kPSCodecH264), path), 0);
    for (size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(muxer.WritePacket(Packet(frames[i].payload, true, 1000 + 40 * i)),
                i == 0 ? 0 : c.laterWrites);
    }
    EXPECT_LT(muxer.Close(), 0);
    EXPECT_FALSE(testsupport::FileExists(path));
  }
}

}  // namespace
}  // namespace hx
