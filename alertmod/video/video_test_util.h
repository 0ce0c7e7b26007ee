// Helpers for the video buffer's unit tests: the frame releases a fake host
// received, fake frame buffers and a buffer fed at chosen ticks. The buffers
// are addresses only: the buffer code never reads frame bytes.
#ifndef ALERTMOD_VIDEO_VIDEO_TEST_UTIL_H_
#define ALERTMOD_VIDEO_VIDEO_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>

#include "alertmod/platform/testing/manual_env.h"
#include "alertmod/video/frame_data.h"
#include "alertmod/video/gop_buffer.h"
#include "alertmod/video/notify_ready.h"
#include "alertmod/video/video_buffer.h"
#include "tests/support/fake_host.h"

namespace videotest {

// The frame releases `host` received, per buffer address. A request not
// shaped as this module's release of a whole buffer counts under address 0.
inline std::map<uintptr_t, int> Releases(testsupport::FakeHost& host) {
  std::map<uintptr_t, int> releases;
  for (const auto& request : host.OfClass(hx::core::kClassFrameRelease)) {
    const bool wellFormed =
        request.length == 0 && request.code == 0 && request.requester == hx::core::kModuleId;
    ++releases[wellFormed ? request.dataPointer : 0];
  }
  return releases;
}

inline size_t ReleaseCount(testsupport::FakeHost& host) {
  return host.OfClass(hx::core::kClassFrameRelease).size();
}

// The address of fake buffer number `n`; never dereferenced.
inline const void* FakeBuffer(uint64_t n) {
  return reinterpret_cast<const void*>(static_cast<uintptr_t>(0x100000) + n * 64);
}

// A frame that belongs to nobody (no release is sent for it).
inline hx::VideoFrame LooseFrame(uint32_t arrivalMs, bool key, uint32_t size) {
  return {arrivalMs, key ? hx::kKeyFrameType : 0, 0,
          hx::MakeFrameData(nullptr, FakeBuffer(arrivalMs), size)};
}

inline hx::StreamFormat Format(uint32_t codec, uint32_t width = 640, uint32_t height = 480) {
  return {0, 0xFFFFFFFFu, width, height, codec};
}

// A completion that counts its calls.
class CountingReady final : public hx::INotifyReady {
 public:
  void OnReady() override { ++calls; }
  int calls = 0;
};

// A VideoBuffer on a fake host, fed frames at chosen ticks.
class VideoBufferTest : public ::testing::Test {
 protected:
  static constexpr int32_t kStream = 7;
  static constexpr uint64_t kLimit = 1u << 20;

  // Feeds a frame of `size` bytes arriving at `atMs` in a buffer of its own.
  bool Feed(bool key, uint32_t size, uint32_t atMs,
            const hx::StreamFormat& format = Format(hx::kCodecH264)) {
    tick.SetTick(atMs);
    return buffer.AddFrame(kStream, key ? hx::kKeyFrameType : 0, 0, FakeBuffer(++m_sequence), size,
                           format);
  }
  // Attaches a capture at the current tick.
  std::shared_ptr<hx::CVideoEmailStream> Attach(int32_t preSeconds, int32_t maxSeconds,
                                                std::shared_ptr<hx::INotifyReady> completion) {
    const uint32_t now = tick.TickMs();
    return buffer.AttachEmailStream(kStream, preSeconds, maxSeconds, now / 1000,
                                    static_cast<uint16_t>(now % 1000), std::move(completion));
  }

  testsupport::FakeHost host;
  hx::platform::ManualEnv tick;
  hx::VideoBuffer buffer{host.callback(), tick, kLimit};

 private:
  uint64_t m_sequence = 0;
};

}  // namespace videotest

#endif  // ALERTMOD_VIDEO_VIDEO_TEST_UTIL_H_
