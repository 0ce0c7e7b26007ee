/*
 * Records every request the module sends through a static callback, which reaches the live
 * FakeHost through a process-wide atomic pointer that the constructor sets and the destructor
 * clears. Requests are appended under m_mutex, and queries copy out their matches under the same
 * lock. Log requests are answered by the fake itself: the level query gets the threshold, and
 * other log lines get 0; other classes go to a registered handler or get 0.
 */
#include "tests/support/fake_host.h"

#include <algorithm>
#include <atomic>

namespace testsupport {
namespace {

// Constructing a second FakeHost replaces the first as the callback's target.
std::atomic<FakeHost*> g_current{nullptr};

}  // namespace

FakeHost::FakeHost(int32_t logThreshold) : m_logThreshold(logThreshold) {
  g_current.store(this);
}

FakeHost::~FakeHost() {
  g_current.store(nullptr);
}

void FakeHost::SetHandler(uint32_t requestClass, Handler handler) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_handlers[requestClass] = std::move(handler);
}

// Returns copies, so callers read them without holding the lock.
std::vector<RecordedRequest> FakeHost::OfClass(uint32_t requestClass) const {
  std::vector<RecordedRequest> matching;
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const RecordedRequest& r : m_requests) {
    if (r.requestClass == requestClass) matching.push_back(r);
  }
  return matching;
}

std::vector<std::string> FakeHost::LogTexts(int32_t level) const {
  std::vector<std::string> texts;
  for (const RecordedRequest& line : OfClass(hx::core::kClassLog)) {
    if (line.code == hx::core::kCodeLogLevelQuery) continue;
    // A negative level keeps every line; otherwise extValue must equal `level`.
    if (level < 0 || line.extValue == level) texts.push_back(line.bytes);
  }
  return texts;
}

bool FakeHost::Contains(const std::string& fragment) const {
  const std::vector<std::string> texts = LogTexts();
  return std::any_of(texts.begin(), texts.end(),
                     [&](const std::string& text) { return text.find(fragment) != text.npos; });
}

int32_t FakeHost::Callback(hx::core::HostRequest* request, void*) {
  FakeHost* host = g_current.load();
  // Without a live FakeHost, or with a null request, the callback answers -1 and records nothing.
  if (host == nullptr || request == nullptr) return -1;
  RecordedRequest recorded{request->requestClass, request->code,
                           request->requester,    request->length,
                           request->extValue,     reinterpret_cast<uintptr_t>(request->data),
                           std::string()};
  // A frame release's data is a buffer handle, not readable bytes, so only its pointer is kept.
  if (request->data != nullptr && request->requestClass != hx::core::kClassFrameRelease) {
    recorded.bytes.assign(static_cast<const char*>(request->data), request->length);
  }
  // The handler is copied under the lock and called after it is released, so a handler may call
  // SetHandler or OfClass without deadlocking on the non-recursive mutex.
  Handler handler;
  {
    std::lock_guard<std::mutex> lock(host->m_mutex);
    host->m_requests.push_back(std::move(recorded));
    auto found = host->m_handlers.find(request->requestClass);
    if (found != host->m_handlers.end()) handler = found->second;
  }
  // Log requests are answered here before any handler, so a handler set for the log class is never
  // called.
  if (request->requestClass == hx::core::kClassLog) {
    return request->code == hx::core::kCodeLogLevelQuery ? host->m_logThreshold : 0;
  }
  return handler ? handler(*request) : 0;
}

}  // namespace testsupport
