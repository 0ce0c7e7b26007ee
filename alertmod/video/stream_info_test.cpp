#include "alertmod/video/stream_info.h"

#include <gtest/gtest.h>

#include <tuple>

#include "alertmod/diag/log.h"
#include "alertmod/video/ps_convert_stream.h"
#include "alertmod/video/ps_packet.h"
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

class StreamInfoTest : public cliptest::ClipTest {
 protected:
  void SetUp() override {
    // Every frame a key frame, so that any frame may end a clip.
    m_frames = Frames({kCodecH264, 320, 240, 3, 1});
    ASSERT_EQ(m_frames.size(), 3u);
  }

  // One video stream of 320 x 240 pixels at 25 frames per second.
  videomake::CStreamInfo Stream(uint8_t codec) {
    return videomake::CStreamInfo(1, codec, 320, 240, 25, "", 0, nullptr, m_env);
  }

  std::vector<cliptest::MediaFrame> m_frames;
};

// The descriptor carries the codec as given or offset into the muxer's range.
TEST_F(StreamInfoTest, DescribesOneStream) {
  for (const auto& c : {std::make_pair(5, 133), std::make_pair(132, 132)}) {
    videomake::CStreamInfo info(1, c.first, 1920, 1080, 25, "x.mov", 1000, nullptr, m_env);
    PSStreamDescriptor descriptor;
    ASSERT_TRUE(info.GetStreamHeader(0, &descriptor));
    EXPECT_EQ(std::make_tuple(descriptor.codec, descriptor.width16, descriptor.height16),
              std::make_tuple(c.second, 120, 67));
    EXPECT_FALSE(info.GetStreamHeader(1, &descriptor));
  }
}

// The open fails and is logged, and the caller is still asked for frames.
TEST_F(StreamInfoTest, AFileThatCannotBeOpenedIsLogged) {
  const std::string path = m_dir.File("clip.unknown");
  videomake::CStreamInfo info(3, 5, 320, 240, 25, path.c_str(), 1000, m_host.callback(), m_env);
  for (size_t i = 0; i < 2; ++i) {
    const std::vector<uint8_t>& frame = m_frames[i].payload;
    EXPECT_TRUE(info.WriteFrame(frame.data(), static_cast<uint32_t>(frame.size()), 1000 + 40 * i, 0,
                                i == 0 ? 1 : 0));
  }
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
  EXPECT_EQ(muxer.FrameDuration(0), 40);
  EXPECT_EQ(muxer.FrameDuration(1), 0);
  // Packets of streams that were not created are ignored.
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
