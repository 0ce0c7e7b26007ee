#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/host_fixture.h"
#include "tests/support/module_hooks.h"

namespace {

using hx::core::ProcessMessageHeader;
using testhooks::ProcessRunResult;
using HostProcessTest = testsupport::ModuleHostTest;

// A message whose header gives its true length unless `length` is given.
std::string Message(uint32_t id, uint32_t type, uint32_t value, const std::string& payload,
                    uint32_t length = 0) {
  const ProcessMessageHeader header{length ? length : static_cast<uint32_t>(16 + payload.size()),
                                    id, type, value};
  return std::string(reinterpret_cast<const char*>(&header), sizeof(header)) + payload;
}

// Runs at the same time keep their own output and exit code; input arrives
// whole and ended; Close releases a waiting run, and stopping the host leaves
// no program or descriptor behind.
TEST_F(HostProcessTest, ProgramsRunAndNothingIsLeftBehind) {
  const auto openDescriptors = [] {
    const std::filesystem::directory_iterator fds("/proc/self/fd");
    return std::distance(begin(fds), end(fds));
  };
  const auto before = openDescriptors();
  StartHost();
  const auto run = reinterpret_cast<testhooks::RunProcessFn>(host().Hook("RunProcess"));
  ASSERT_NE(run, nullptr);
  const auto runAsync = [run](std::vector<std::string> arguments, std::string input = "") {
    return std::async(std::launch::async, [run, arguments, input] {
      ProcessRunResult result;
      run(arguments, input, result);
      return result;
    });
  };
  // A run that does not end is a failure; Close then releases it.
  const auto await = [this](std::future<ProcessRunResult> running) {
    if (running.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << "the run did not end";
      host().CloseModule();
    }
    return running.get();
  };
  // The headers of the input messages the module has sent.
  const auto sentInput = [this] {
    std::vector<ProcessMessageHeader> messages;
    for (const auto& request : host().Requests().OfClass(hx::core::kClassProcess)) {
      ProcessMessageHeader header{};
      memcpy(&header, request.bytes.data(), sizeof(header));
      if (header.type == hx::core::kProcessInput) messages.push_back(header);
    }
    return messages;
  };

  const std::vector<std::string> failing[] = {{"/nonexistent/tool"}, {"no-such-program"}, {""}, {}};
  for (const auto& arguments : failing) EXPECT_FALSE(await(runAsync(arguments)).ran);
  // The service is still usable afterwards.
  struct Case {
    const char* script;
    std::string input;
    int32_t exitCode;
    std::vector<std::string> errorLines;
    std::string output;
  };
  const Case cases[] = {
      {"echo out; printf 'e1\\r\\n\\ne2' >&2; exit 3", "", 3, {"e1", "", "e2"}, "out\n"},
      {"cat >&2; exit 4", "in", 4, {"in"}, ""},
      {"kill -TERM $$", "", 128 + 15, {}, ""},
      // Input the program never reads is dropped, not fatal to the host.
      {"exit 5", std::string(300000, 'i'), 5, {}, ""},
      // A child left behind does not hold the run open.
      {"sleep 30 & echo started", "", 0, {}, "started\n"},
  };
  std::vector<std::future<ProcessRunResult>> runs;
  for (int round = 0; round < 4; ++round) {
    for (const Case& c : cases) runs.push_back(runAsync({"/bin/sh", "-c", c.script}, c.input));
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    const Case& c = cases[i % std::size(cases)];
    const ProcessRunResult result = await(std::move(runs[i]));
    EXPECT_TRUE(result.ran) << c.script;
    EXPECT_EQ(result.exitCode, c.exitCode) << c.script;
    EXPECT_EQ(result.errorLines, c.errorLines) << c.script;
    EXPECT_EQ(result.output, c.output) << c.script;
  }

  // The input goes in messages of at most 65536 bytes; one shorter than that
  // ends it, so input filling whole messages needs one more, empty. A program
  // reading to the end of its input ends only when the host closes it.
  const std::pair<size_t, std::vector<uint32_t>> inputs[] = {
      {0, {16}}, {65520, {65536, 16}}, {70000, {65536, 4496}}};
  for (const auto& [length, messageLengths] : inputs) {
    std::string input(length, '\0');
    for (size_t i = 0; i < length; ++i) input[i] = static_cast<char>('a' + i % 26);
    host().Requests().Clear();
    EXPECT_EQ(await(runAsync({"/bin/sh", "-c", "cat > got.bin"}, input)).exitCode, 0);
    EXPECT_EQ(testsupport::ReadFile(dir().File("got.bin")), input);
    std::vector<uint32_t> lengths;
    for (const ProcessMessageHeader& message : sentInput()) {
      lengths.push_back(message.length);
      EXPECT_EQ(message.value, 1u);
    }
    EXPECT_EQ(lengths, messageLengths) << length;
  }

  host().Requests().Clear();
  auto waiting = runAsync({"/bin/sh", "-c", "sleep 60"});
  // The input follows the answered start.
  EXPECT_TRUE(host().Requests().WaitFor([&](const auto&) { return !sentInput().empty(); },
                                        std::chrono::seconds(30)));
  host().CloseModule();
  EXPECT_FALSE(await(std::move(waiting)).ran);
  host().Stop();
  EXPECT_EQ(openDescriptors(), before);
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// The host's service alone, fed with requests the module would never make.
TEST(HostProcessServiceTest, RefusesMalformedRequests) {
  refhost::ProcessService service("curl", [](const void*, uint32_t) {});
  const std::pair<std::string, int32_t> cases[] = {
      {Message(7, 6, 2, "/bin/true").substr(0, 15), -1},        // shorter than a header
      {Message(7, 6, 2, "/bin/true", 99), -1},                  // length field disagrees
      {Message(7, 9, 2, "/bin/true"), -1},                      // unknown type
      {Message(7, 5, 0, ""), -1},                               // answer type from the module
      {Message(7, 6, 2, ""), -1},                               // start without program
      {Message(7, 6, 2 | 8 | 16, std::string("a\0b", 3)), -1},  // only the optional texts
      {Message(7, 0, 1, std::string(65521, 'x')), -1},          // longer than the maximum
      {Message(7, 0, 1, "x"), 0},                               // input for no run
  };
  for (auto [bytes, result] : cases) {
    hx::core::HostRequest request =
        hx::core::MakeHostRequest(hx::core::kModuleId, hx::core::kClassProcess, 0);
    request.data = bytes.data();
    request.length = static_cast<uint32_t>(bytes.size());
    EXPECT_EQ(service.Handle(request), result) << bytes.size();
  }
  EXPECT_EQ(service.ActiveRuns(), 0u);
}

}  // namespace
