// Test media for the clip writer's tests and benchmark: elementary streams
// made by the ffmpeg program, split into the frames a camera would send,
// wrapped in a host header and gathered into a finished capture; and
// ffprobe/ffmpeg checks of the files written.
//
// Every helper runs the real tools; a missing tool makes the calling test
// fail (no frames, no probe values, a decode error), never skip.
#ifndef ALERTMOD_VIDEO_TESTING_CLIP_MEDIA_H_
#define ALERTMOD_VIDEO_TESTING_CLIP_MEDIA_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "alertmod/platform/testing/manual_env.h"
#include "alertmod/video/video_email_stream.h"
#include "tests/support/fake_host.h"
#include "tests/support/temp_dir.h"

namespace cliptest {

// One camera frame: its payload bytes and whether it is a key frame.
struct MediaFrame {
  std::vector<uint8_t> payload;
  bool key = false;
};

struct MediaRecipe {
  uint32_t codec = hx::kCodecH264;  // host codec code: 0, 4, 5 or 6
  uint32_t width = 1280;
  uint32_t height = 720;
  uint32_t frames = 25;
  uint32_t gop = 25;
  uint32_t bframes = 0;  // B-frames between references (H.264, H.265)
};

// Encodes a test pattern as a raw elementary stream into `directory` and
// splits it into frames. Empty on failure.
std::vector<MediaFrame> MakeFrames(const MediaRecipe& recipe, const std::string& directory);

// A test with a directory for its files, a fake host and a manual clock.
class ClipTest : public ::testing::Test {
 protected:
  // MakeFrames in the test's directory; a failure to make them fails the test.
  std::vector<MediaFrame> Frames(const MediaRecipe& recipe) {
    std::vector<MediaFrame> frames = MakeFrames(recipe, m_dir.path());
    EXPECT_EQ(frames.size(), recipe.frames) << "test media could not be made";
    return frames;
  }

  testsupport::TempDir m_dir;
  testsupport::FakeHost m_host;
  hx::platform::ManualEnv m_env;
};

// The arrival ticks of `count` frames from `firstMs`, `intervalMs` apart
// (unsigned 32-bit).
std::vector<uint32_t> Arrivals(size_t count, uint32_t firstMs, uint32_t intervalMs);

// Frames as the host lends them: each payload behind `header`, kept alive by
// this object, gathered into one finished capture.
class HostClip {
 public:
  // The frames arrive as Arrivals(frames.size(), startMs, intervalMs) says.
  HostClip(const MediaRecipe& recipe, const std::vector<MediaFrame>& frames,
           const std::string& header, uint32_t startMs, uint32_t intervalMs);
  // The same with one arrival time per frame.
  HostClip(const MediaRecipe& recipe, const std::vector<MediaFrame>& frames,
           const std::string& header, const std::vector<uint32_t>& arrivalMs);

  const hx::CVideoEmailStream& Stream() const { return *m_stream; }
  // The whole host buffer of frame `i`, header included.
  const std::vector<uint8_t>& Buffer(size_t i) const { return m_buffers[i]; }
  // Makes frame `i` lose its buffer, as a frame the host took back.
  void ClearBuffer(size_t i) { m_holders[i]->Clear(); }

 private:
  std::vector<std::vector<uint8_t>> m_buffers;
  std::vector<std::shared_ptr<hx::FrameData>> m_holders;
  std::unique_ptr<hx::CVideoEmailStream> m_stream;
};

// ffprobe's view of a written file: "codec_name", "width", "height",
// "nb_read_packets", "codec_tag_string", "r_frame_rate", "TAG:language" of
// the video stream and "TAG:creation_time" of the file.
std::map<std::string, std::string> Probe(const std::string& path);

// Presentation times of the video frames in the order the decoder returns
// them; empty when the file cannot be read.
std::vector<int64_t> FramePresentationTimes(const std::string& path);

// What `ffmpeg -v error` prints while decoding the whole file.
std::string DecodeErrors(const std::string& path);

std::vector<uint8_t> ReadBytes(const std::string& path);

}  // namespace cliptest

#endif  // ALERTMOD_VIDEO_TESTING_CLIP_MEDIA_H_
