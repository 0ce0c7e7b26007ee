// ManualEnv: the Env of tests. Its clocks move only when the test moves them,
// its time limits are what the test sets, and everything else goes to the
// system's Env (or another target).
//
// Any thread may read it while the test thread moves it: every field is
// atomic, and the tick and the wall clock are each read whole.
#ifndef ALERTMOD_PLATFORM_TESTING_MANUAL_ENV_H_
#define ALERTMOD_PLATFORM_TESTING_MANUAL_ENV_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "alertmod/platform/env.h"

namespace hx {
namespace platform {

// The system's Env, made once for the whole test program.
inline Env* SystemEnvForTests() {
  static const std::unique_ptr<Env> env = NewSystemEnv();
  return env.get();
}

class ManualEnv : public EnvWrapper {
 public:
  explicit ManualEnv(Env* target = SystemEnvForTests()) : EnvWrapper(target) {}

  // Sets both clocks.
  void Reset(uint32_t tickMs, int64_t wallSeconds) {
    m_tickMs.store(tickMs);
    m_wallMs.store(wallSeconds * 1000);
  }
  // Moves the tick and the wall clock forward together.
  void Advance(std::chrono::milliseconds step) {
    m_tickMs.fetch_add(static_cast<uint32_t>(step.count()));
    m_wallMs.fetch_add(step.count());
  }
  void SetTick(uint32_t tickMs) { m_tickMs.store(tickMs); }

  void SetWatchdogPeriod(std::chrono::milliseconds period) { m_watchdogMs.store(period.count()); }
  void SetProcessStartTimeout(std::chrono::milliseconds timeout) {
    m_startMs.store(timeout.count());
  }
  void SetInitialProcessIdCounter(uint32_t counter) { m_processIdCounter.store(counter); }

  // Every volume reports `bytes` free from now on, instead of what the
  // target says (0: what the target says).
  void SetFreeBytes(uint64_t bytes) { m_freeBytes.store(bytes); }

  uint32_t TickMs() override { return m_tickMs.load(); }
  int64_t WallSeconds() override { return m_wallMs.load() / 1000; }
  std::chrono::milliseconds WatchdogPeriod() override {
    return std::chrono::milliseconds(m_watchdogMs.load());
  }
  std::chrono::milliseconds ProcessStartTimeout() override {
    return std::chrono::milliseconds(m_startMs.load());
  }
  uint32_t InitialProcessIdCounter() override { return m_processIdCounter.load(); }
  Status FreeBytes(const std::string& directory, uint64_t* bytes) override {
    if (m_freeBytes.load() == 0) return EnvWrapper::FreeBytes(directory, bytes);
    *bytes = m_freeBytes.load();
    return Status::OK();
  }

 private:
  // A tick far from its wrap, and 2026-01-01 00:00:00 UTC.
  std::atomic<uint32_t> m_tickMs{0x10000};
  std::atomic<int64_t> m_wallMs{int64_t{1767225600} * 1000};
  std::atomic<int64_t> m_watchdogMs{kDefaultWatchdogPeriod.count()};
  std::atomic<int64_t> m_startMs{kDefaultProcessStartTimeout.count()};
  std::atomic<uint32_t> m_processIdCounter{0};
  std::atomic<uint64_t> m_freeBytes{0};
};

}  // namespace platform
}  // namespace hx

#endif  // ALERTMOD_PLATFORM_TESTING_MANUAL_ENV_H_
