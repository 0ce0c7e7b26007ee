// The fixture of tests that drive the module through the reference host: a
// fresh working directory per test, the testing build of the module, and a
// clock the test advances by hand.
#ifndef ALERTMOD_TESTS_SUPPORT_HOST_FIXTURE_H_
#define ALERTMOD_TESTS_SUPPORT_HOST_FIXTURE_H_

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "alertmod/platform/testing/manual_env.h"
#include "host/reference_host.h"
#include "tests/support/module_hooks.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

// Paths of the modules built beside the tests.
std::string TestingModulePath();
std::string ProductionModulePath();

// Encodes ffmpeg's test source into `path`: `arguments` give the source with
// its size and rate, the length and the codec. Fails the test without ffmpeg.
void MakeTestVideo(const std::string& path, const std::string& arguments);

// A test of the module behind the reference host, in a fresh working
// directory, with the module's clocks in the test's hands.
class ModuleHostTest : public ::testing::Test {
 protected:
  ModuleHostTest();
  void TearDown() override;

  // The options of the host made by CreateHost(); tests may change them first.
  refhost::HostOptions& Options() { return m_options; }
  // Makes the host and opens the library, installing the test's Env (the
  // manual clock) with a watchdog period of `watchdogPeriodMs` (0 keeps the
  // default).
  refhost::ReferenceHost& CreateHost(uint32_t watchdogPeriodMs = 0);
  // CreateHost, then Load, Open and the lent threads. Fails the test on error.
  refhost::ReferenceHost& StartHost();

  // Hands `text` to the testing module's document hook `hookName`
  // ("ApplyConfigurationUpdate" or "ApplySecondReviewer") on the host's
  // dispatcher, as the host's own documents arrive; -2 without the hook.
  int32_t ApplyDocument(const char* hookName, const std::string& text);

  // The live manager's state, read on the dispatcher.
  testhooks::ManagerStateRecord State();

  // Waits up to 20 s for a log line containing `fragment`.
  bool WaitForLog(const std::string& fragment);

  refhost::ReferenceHost& host() { return *m_host; }
  // The module's clocks, which move only when the test moves them (from
  // 2026-01-01 00:00:00 UTC).
  hx::platform::ManualEnv& clock() { return m_clock; }
  const TempDir& dir() const { return m_dir; }

 private:
  refhost::HostOptions m_options;
  hx::platform::ManualEnv m_clock;
  TempDir m_dir;  // the working directory while the test runs
  ScopedChdir m_chdir;
  std::unique_ptr<refhost::ReferenceHost> m_host;
};

}  // namespace testsupport

#endif  // ALERTMOD_TESTS_SUPPORT_HOST_FIXTURE_H_
