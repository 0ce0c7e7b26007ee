// A stand-in for the host callback in unit tests that link the module's
// static libraries directly. It records every request, answers the log
// threshold query, and lets a test answer any request class. One FakeHost may
// exist at a time; its callback is safe from any thread. It keeps its own
// small records, so that unit tests need no reference host.
#ifndef ALERTMOD_TESTS_SUPPORT_FAKE_HOST_H_
#define ALERTMOD_TESTS_SUPPORT_FAKE_HOST_H_

#include <algorithm>
#include <atomic>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "alertmod/host_records.h"

namespace testsupport {

// A request as the fake host received it; `bytes` copies its data unless it
// is a frame release, whose data is a buffer handle (`dataPointer`).
struct RecordedRequest {
  uint32_t requestClass = 0;
  uint32_t code = 0;
  uint32_t requester = 0;
  uint32_t length = 0;
  int32_t extValue = 0;
  uintptr_t dataPointer = 0;
  std::string bytes;
};

class FakeHost {
 public:
  using Handler = std::function<int32_t(hx::core::HostRequest& request)>;

  explicit FakeHost(int32_t logThreshold = 25) : m_logThreshold(logThreshold) { s_current = this; }
  ~FakeHost() { s_current = nullptr; }
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  hx::core::HostCallbackFn callback() const { return &FakeHost::Callback; }

  // Answers requests of `requestClass` (other than log) with `handler`;
  // unhandled classes are answered with 0.
  void SetHandler(uint32_t requestClass, Handler handler) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handlers[requestClass] = std::move(handler);
  }

  // The requests of one class received, in arrival order.
  std::vector<RecordedRequest> OfClass(uint32_t requestClass) const {
    std::vector<RecordedRequest> matching;
    std::lock_guard<std::mutex> lock(m_mutex);
    std::copy_if(m_requests.begin(), m_requests.end(), std::back_inserter(matching),
                 [&](const RecordedRequest& r) { return r.requestClass == requestClass; });
    return matching;
  }
  // Texts of the log lines, optionally only those of `level`.
  std::vector<std::string> LogTexts(int32_t level = -1) const {
    std::vector<std::string> texts;
    for (const RecordedRequest& line : OfClass(hx::core::kClassLog)) {
      if (line.code == hx::core::kCodeLogLevelQuery) continue;
      if (level < 0 || line.extValue == level) texts.push_back(line.bytes);
    }
    return texts;
  }
  // True when some log line contains `fragment`.
  bool LogContains(const std::string& fragment) const {
    const std::vector<std::string> texts = LogTexts();
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& text) { return text.find(fragment) != text.npos; });
  }

 private:
  static int32_t Callback(hx::core::HostRequest* request, void*) {
    FakeHost* host = s_current;
    if (host == nullptr || request == nullptr) return -1;
    RecordedRequest recorded{request->requestClass, request->code,
                             request->requester,    request->length,
                             request->extValue,     reinterpret_cast<uintptr_t>(request->data),
                             std::string()};
    if (request->data != nullptr && request->requestClass != hx::core::kClassFrameRelease) {
      recorded.bytes.assign(static_cast<const char*>(request->data), request->length);
    }
    Handler handler;
    {
      std::lock_guard<std::mutex> lock(host->m_mutex);
      host->m_requests.push_back(std::move(recorded));
      auto found = host->m_handlers.find(request->requestClass);
      if (found != host->m_handlers.end()) handler = found->second;
    }
    if (request->requestClass == hx::core::kClassLog) {
      return request->code == hx::core::kCodeLogLevelQuery ? host->m_logThreshold : 0;
    }
    return handler ? handler(*request) : 0;
  }

  static inline std::atomic<FakeHost*> s_current{nullptr};
  const int32_t m_logThreshold;
  mutable std::mutex m_mutex;
  std::vector<RecordedRequest> m_requests;
  std::map<uint32_t, Handler> m_handlers;
};

}  // namespace testsupport

#endif  // ALERTMOD_TESTS_SUPPORT_FAKE_HOST_H_
