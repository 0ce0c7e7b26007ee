/*
 * Drives the module under test through the reference host. StartWith writes the notification file,
 * loads the module, installs Record as the work-item recorder, opens the module and then lends the
 * worker threads. Record runs on the worker and shares m_items, m_markers and m_signal with the
 * waiting methods under m_mutex. Pushed frames come from the host's frame pool and are either kept
 * by the module or discarded here, which ExpectFramesReturned balances after stopping the host.
 */
#include "tests/manager_fixture.h"

#include <tuple>

#include "tests/support/temp_dir.h"

namespace managertest {

refhost::AlarmRequest Request(int32_t profile, int32_t alarm, int32_t action) {
  refhost::AlarmRequest request;
  request.profile = profile;
  request.alarm = alarm;
  request.action = action;
  return request;
}

// The recorder is installed before OpenModule so that no work item queued while opening goes
// unrecorded; a failed assertion returns at once and leaves the module unopened.
void ManagerHostTest::StartWith(const std::string& notifyFile) {
  ASSERT_TRUE(testsupport::WriteFile("notify.xml", notifyFile));
  refhost::ReferenceHost& host = CreateHost();
  std::string error;
  ASSERT_TRUE(host.LoadModule(&error)) << error;
  auto setRecorder =
      reinterpret_cast<testhooks::SetWorkItemRecorderFn>(host.Hook("SetWorkItemRecorder"));
  ASSERT_NE(setRecorder, nullptr);
  ASSERT_TRUE(setRecorder(&ManagerHostTest::Record, this));
  host.OpenModule();
  host.LendThreads();
}

// Markers are only counted, so m_items holds real items alone; notify_all wakes both WaitForItems
// and ItemCountAfterQuiet, which wait for different conditions.
void ManagerHostTest::Record(const testhooks::WorkItemRecord& record, void* context) {
  auto* test = static_cast<ManagerHostTest*>(context);
  std::lock_guard<std::mutex> lock(test->m_mutex);
  if (record.marker) ++test->m_markers;
  if (!record.marker) test->m_items.push_back(record);
  test->m_signal.notify_all();
}

void ManagerHostTest::Tick() {
  hx::core::WriteParmsIn in{};
  in.source = hx::core::kModuleId;
  in.requestClass = hx::core::kWriteClassTick;
  hx::core::WriteParmsOut out{};
  host().Write(in, &out);
}

bool ManagerHostTest::PushFrame(uint32_t streamId, bool key, uint32_t size) {
  uint8_t* buffer = host().Frames().Allocate(size);
  if (buffer == nullptr) return false;
  hx::core::WriteParmsIn in{};
  in.length = size;
  in.data = buffer;
  in.source = streamId;
  in.requestClass = hx::core::kWriteClassFrame;
  // For example, size 1000 gives offset 32, while a buffer of 32 bytes or fewer gets offset 0.
  in.payloadOffset = size > 32 ? 32 : 0;  // a 32-byte header
  in.frameType = key ? hx::core::kFrameTypeKey : 0;
  hx::core::WriteParmsOut out{};
  host().Write(in, &out);
  // A refused buffer still belongs to the test; without this discard it would count as outstanding
  // in ExpectFramesReturned.
  if (out.frameKept == 0) host().Frames().Discard(buffer);
  return out.frameKept != 0;
}

void ManagerHostTest::PushFrames(uint32_t streamId, int count, int keySpacing, uint32_t intervalMs,
                                 uint32_t size) {
  for (int i = 0; i < count; ++i) {
    clock().Advance(std::chrono::milliseconds(intervalMs));
    // With keySpacing 3 and count 7, frames 0, 3 and 6 are key frames.
    PushFrame(streamId, i % keySpacing == 0, size);
  }
}

size_t ManagerHostTest::ItemCountAfterQuiet() {
  // A marker queued on the dispatcher follows every item that the requests
  // sent so far queued; once the worker has shown it, it has shown them all.
  auto queueMarker = reinterpret_cast<testhooks::QueueMarkerFn>(host().Hook("QueueMarker"));
  std::unique_lock<std::mutex> lock(m_mutex);
  const size_t markers = m_markers;
  // The lock is released during the dispatcher call so that Record, which takes m_mutex, can run
  // on the worker meanwhile.
  lock.unlock();
  EXPECT_TRUE(queueMarker != nullptr && host().GetDispatcher().Call([&] { return queueMarker(); }));
  lock.lock();
  EXPECT_TRUE(
      m_signal.wait_for(lock, std::chrono::seconds(20), [&] { return m_markers > markers; }));
  return m_items.size();
}

void ManagerHostTest::ExpectFramesReturned() {
  // Stopping first makes the module give back any frames it still holds before the counts are
  // read.
  host().Stop();
  const refhost::FramePoolCounts counts = host().Frames().Counts();
  EXPECT_EQ(std::tie(counts.outstanding, counts.releasedTwice, counts.unknown),
            std::make_tuple(0u, 0u, 0u));
  EXPECT_EQ(counts.allocated, counts.returned + counts.discarded);
}

}  // namespace managertest
