#include "tests/support/host_fixture.h"

namespace testsupport {

std::string TestingModulePath() {
  return ALERTMOD_TESTING_MODULE_PATH;
}
std::string ProductionModulePath() {
  return ALERTMOD_MODULE_PATH;
}

void MakeTestVideo(const std::string& path, const std::string& arguments) {
  const CommandOutcome ffmpeg = RunCommand(
      {"sh", "-c", "ffmpeg -nostdin -v error -y -f lavfi -i " + arguments + " '" + path + "'"});
  ASSERT_EQ(ffmpeg.status, 0) << "ffmpeg is needed for this test: " << ffmpeg.output;
}

ModuleHostTest::ModuleHostTest() : m_chdir(m_dir.path()) {
  m_options.modulePath = TestingModulePath();
  m_options.echoLog = getenv("ALERTMOD_TEST_ECHO_LOG") != nullptr;
}

void ModuleHostTest::TearDown() {
  if (m_host) {
    // A later host in this process must not find this test's Env; the
    // loaded module keeps the one it was given until Unload.
    if (auto install = reinterpret_cast<testhooks::InstallEnvFn>(m_host->Hook("InstallEnv"))) {
      install(nullptr);
    }
    m_host->Stop();
  }
  m_host.reset();
}

refhost::ReferenceHost& ModuleHostTest::CreateHost(uint32_t watchdogPeriodMs) {
  m_host = std::make_unique<refhost::ReferenceHost>(m_options);
  std::string error;
  EXPECT_TRUE(m_host->OpenLibrary(&error)) << error;
  if (watchdogPeriodMs != 0) m_clock.SetWatchdogPeriod(std::chrono::milliseconds(watchdogPeriodMs));
  auto install = reinterpret_cast<testhooks::InstallEnvFn>(m_host->Hook("InstallEnv"));
  EXPECT_NE(install, nullptr);
  if (install != nullptr) install(&m_clock);
  return *m_host;
}

refhost::ReferenceHost& ModuleHostTest::StartHost() {
  CreateHost();
  std::string error;
  EXPECT_TRUE(m_host->Start(&error)) << error;
  return *m_host;
}

int32_t ModuleHostTest::ApplyDocument(const char* hookName, const std::string& text) {
  auto hook = reinterpret_cast<testhooks::ApplyConfigurationUpdateFn>(m_host->Hook(hookName));
  EXPECT_NE(hook, nullptr) << hookName;
  if (hook == nullptr) return -2;
  return m_host->GetDispatcher().Call(
      [&] { return hook(text.data(), static_cast<uint32_t>(text.size())); });
}

testhooks::ManagerStateRecord ModuleHostTest::State() {
  testhooks::ManagerStateRecord state;
  auto get = reinterpret_cast<testhooks::GetManagerStateFn>(m_host->Hook("GetManagerState"));
  EXPECT_NE(get, nullptr);
  if (get != nullptr) m_host->GetDispatcher().Call([&] { return get(state); });
  return state;
}

bool ModuleHostTest::WaitForLog(const std::string& fragment) {
  return m_host->Requests().WaitFor([&](const auto&) { return m_host->Log().Contains(fragment); },
                                    std::chrono::seconds(20));
}

}  // namespace testsupport

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
// libstdc++ fills the narrow() cache of std::ctype<char> lazily and without
// a lock: the first use of a character by std::regex (the module's address
// reader on the worker, a test's own patterns on the test thread) writes the
// byte that another thread may be reading, always with the same value. The
// library is not built for the sanitizer, so only this inline cache shows.
extern "C" const char* __tsan_default_suppressions() {
  return "race:std::ctype<char>::narrow\n";
}
#endif
#endif
