// The load of the frame intake benchmarks: a recording server's camera
// streams of 100 KB frames with a key frame every 30 frames, some of them
// with a notification capture attached at all times.
#ifndef ALERTMOD_BENCH_FRAME_LOAD_H_
#define ALERTMOD_BENCH_FRAME_LOAD_H_

#include <cstdint>
#include <vector>

namespace framebench {

constexpr int kStreams = 64;
constexpr uint32_t kFrameBytes = 100 * 1024;
constexpr uint32_t kHeaderBytes = 32;
constexpr int kKeySpacing = 30;
constexpr int kCaptures = 8;
constexpr uint32_t kFrameIntervalMs = 33;
constexpr int32_t kPreSeconds = 5;
constexpr int32_t kCaptureSeconds = 10;

// One frame's bytes, shared by every stream.
inline const uint8_t* SourceFrame() {
  static const std::vector<uint8_t> frame(kFrameBytes, 0x5A);
  return frame.data();
}

}  // namespace framebench

#endif  // ALERTMOD_BENCH_FRAME_LOAD_H_
