#include "alertmod/hostsvc/process_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "alertmod/platform/testing/manual_env.h"

namespace hx {
namespace ipc {
namespace {

std::string Message(uint32_t id, uint32_t type, int32_t value, const std::string& payload = "") {
  const core::ProcessMessageHeader header{static_cast<uint32_t>(16 + payload.size()), id, type,
                                          static_cast<uint32_t>(value)};
  return std::string(reinterpret_cast<const char*>(&header), sizeof(header)) + payload;
}
int Deliver(const std::string& message) {
  return OnProcessMessage(message.data(), message.size());
}

// Plays the host: keeps every message the module sends and answers with
// `accept`. The test delivers the host's answers itself. Never destroyed, as
// the module's threads may still send.
struct FakeHost {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::string> messages;
  bool accept = true;
};
FakeHost& g_host = *new FakeHost();

bool Send(const void* data, uint64_t length) {
  std::lock_guard<std::mutex> lock(g_host.mutex);
  g_host.messages.emplace_back(static_cast<const char*>(data), length);
  g_host.arrived.notify_all();
  return g_host.accept;
}
// The messages so far, once there are at least `count` of them.
std::vector<std::string> Messages(size_t count = 0) {
  std::unique_lock<std::mutex> lock(g_host.mutex);
  g_host.arrived.wait_for(lock, std::chrono::seconds(20),
                          [&] { return g_host.messages.size() >= count; });
  return g_host.messages;
}
void ResetHost(bool accept) {
  std::lock_guard<std::mutex> lock(g_host.mutex);
  g_host.messages.clear();
  g_host.accept = accept;
}

class ProcessServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetHost(true);
    Register();
  }
  // Registers again (as a new Load does), with the Env's current values.
  void Register() { RegisterProcessService(0xC0000, &Send, nullptr, m_env); }
  void TearDown() override { ShutdownProcessService(false); }

  // Starts on another thread and answers the start.
  std::shared_ptr<client> Start(ProcessOptions options) {
    const size_t before = Messages().size();
    auto started = std::async(std::launch::async, [options] { return StartProcess(options); });
    uint32_t id = 0;
    memcpy(&id, Messages(before + 1).at(before).data() + 4, sizeof(id));
    EXPECT_EQ(Deliver(Message(id, 3, 0)), 1);
    return started.get();
  }

  platform::ManualEnv m_env;
};

// The start carries the texts its flags ask for, then the program and its
// arguments. Only a PowerShell script has its input ended at the wait.
TEST_F(ProcessServiceTest, StartSendsCommandAndFlags) {
  const std::pair<ProcessOptions, std::string> cases[] = {
      {{{"a.ps1"}, kFlagsDefault, "", ""}, "a.ps1"},
      {{{"A.PS1"}, kFlagsDefault, "", ""}, "A.PS1"},
      {{{".ps1"}, kFlagsDefault, "", ""}, ".ps1"},
      {{{"a.ps1", "x"}, 2 | 4, "", ""}, std::string("a.ps1\0x", 7)},
      {{{"p", ""}, 2 | 8 | 16, "one", "two"}, std::string("one\0two\0p\0", 10)},
      {{{"p"}, 8, "", "ignored"}, std::string("\0p", 2)},
  };
  for (const auto& [options, payload] : cases) {
    std::shared_ptr<client> process = Start(options);
    EXPECT_EQ(Messages().back(), Message(process->Id(), 6, options.flags, payload));
    EXPECT_EQ(process->State(), kStateRunning);
    EXPECT_EQ(process->EndsInputAtWait(), payload == "a.ps1") << payload;
  }
}

// Any other message than input is one piece at most; input cut into
// messages is checked through the host, with RunProcess. A refused piece
// ends the message.
TEST_F(ProcessServiceTest, MessagesKeepToTheLimit) {
  const std::string data(65521, 'x');
  EXPECT_FALSE(SendProcessMessage(0xC00042, 6, 1, data.data(), data.size()));
  EXPECT_TRUE(SendProcessMessage(0xC00042, 6, 1, data.data(), data.size() - 1));
  ResetHost(false);
  EXPECT_FALSE(SendProcessMessage(1, 0, 1, data.data(), data.size()));
  EXPECT_EQ(Messages(), std::vector<std::string>{Message(1, 0, 1, data.substr(1))});
}

// Malformed messages are ignored. Shutdown fails every run, releases its
// waiters and refuses starts until a new Load opens it again, as every
// test's own does.
TEST_F(ProcessServiceTest, MalformedMessagesAreIgnoredAndShutdownReleasesWaiters) {
  std::shared_ptr<client> running = Start({{"p"}, kFlagsDefault, "", ""});
  const uint32_t id = running->Id();
  // Exactly as long as given, so that a read past it is caught.
  const std::string whole = Message(id, 1, 0, "x");
  const std::vector<char> shortMessage(whole.begin(), whole.begin() + 15);
  EXPECT_EQ(OnProcessMessage(shortMessage.data(), shortMessage.size()), 0);
  EXPECT_EQ(OnProcessMessage(nullptr, 20), 0);
  for (uint32_t type : {0, 6}) EXPECT_EQ(Deliver(Message(id, type, 0, "x")), 0);
  EXPECT_EQ(Deliver(Message(id + 1, 1, 0, "x")), 0);
  // The header's own length is not consulted.
  std::string lying = Message(id, 1, 0, "ok\n");
  lying[0] = 99;
  EXPECT_EQ(Deliver(lying), 1);
  std::string line;
  EXPECT_TRUE(ReadOutputLine(*running, line, 0));
  EXPECT_EQ(line, "ok");

  auto starting = std::async(std::launch::async, [] { return StartProcess({{"r"}, 0, "", ""}); });
  auto waiting = std::async(std::launch::async, [running] { WaitForExit(*running); });
  Messages(2);
  ShutdownProcessService(true);
  waiting.get();
  EXPECT_EQ(starting.get()->State(), kStateFailed);
  EXPECT_EQ(running->State(), kStateFailed);
  EXPECT_EQ(Deliver(Message(id, 5, 0)), 0);
  EXPECT_EQ(StartProcess({{"p"}, kFlagsDefault, "", ""})->State(), kStateFailed);
  EXPECT_EQ(Messages().size(), 2u);
}

TEST_F(ProcessServiceTest, IdsWrapAroundToTheNextFreeOne) {
  const ProcessOptions options{{"p"}, kFlagsDefault, "", ""};
  m_env.SetInitialProcessIdCounter(0xCFFFFE);
  Register();
  EXPECT_EQ(Start(options)->Id(), 0xCFFFFFu);
  EXPECT_EQ(Start(options)->Id(), 0xC00000u);
  // 0xC00000 still runs: the next start after another wrap skips it.
  m_env.SetInitialProcessIdCounter(0xCFFFFF);
  Register();
  EXPECT_EQ(Start(options)->Id(), 0xC00001u);
}

}  // namespace
}  // namespace ipc
}  // namespace hx
