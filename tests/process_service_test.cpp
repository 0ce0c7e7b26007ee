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

constexpr auto kRunTimeout = std::chrono::seconds(30);

// A message whose header gives its true length unless `length` is given.
std::string Message(uint32_t id, uint32_t type, uint32_t value, const std::string& payload,
                    uint32_t length = 0) {
  const ProcessMessageHeader header{length ? length : static_cast<uint32_t>(16 + payload.size()),
                                    id, type, value};
  return std::string(reinterpret_cast<const char*>(&header), sizeof(header)) + payload;
}

class HostProcessTest : public testsupport::ModuleHostTest {
 protected:
  void Start() {
    StartHost();
    m_run = reinterpret_cast<testhooks::RunProcessFn>(host().Hook("RunProcess"));
    ASSERT_NE(m_run, nullptr);
  }

  // Runs on another thread.
  std::future<ProcessRunResult> RunAsync(std::vector<std::string> arguments,
                                         std::string input = "") {
    return std::async(std::launch::async, [this, arguments, input] {
      ProcessRunResult result;
      m_run(arguments, input, result);
      return result;
    });
  }
  // A run that does not end is a failure; Close then releases it, so that the
  // test ends.
  ProcessRunResult Await(std::future<ProcessRunResult> run) {
    if (run.wait_for(kRunTimeout) != std::future_status::ready) {
      ADD_FAILURE() << "the run did not end";
      host().CloseModule();
    }
    return run.get();
  }

  // The headers of the input messages the module has sent.
  std::vector<ProcessMessageHeader> SentInput() {
    std::vector<ProcessMessageHeader> messages;
    for (const auto& request : host().Requests().OfClass(hx::core::kClassProcess)) {
      ProcessMessageHeader header{};
      memcpy(&header, request.bytes.data(), sizeof(header));
      if (header.type == hx::core::kProcessInput) messages.push_back(header);
    }
    return messages;
  }

  testhooks::RunProcessFn m_run = nullptr;
};

// Runs at the same time keep their own output, each case several times over.
TEST_F(HostProcessTest, ProgramsReportOutputAndExitCode) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const std::vector<std::string> failing[] = {{"/nonexistent/tool"}, {"no-such-program"}, {""}, {}};
  for (const auto& arguments : failing) EXPECT_FALSE(Await(RunAsync(arguments)).ran);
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
    for (const Case& c : cases) runs.push_back(RunAsync({"/bin/sh", "-c", c.script}, c.input));
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    const Case& c = cases[i % std::size(cases)];
    ProcessRunResult result = Await(std::move(runs[i]));
    EXPECT_TRUE(result.ran) << c.script;
    EXPECT_EQ(result.exitCode, c.exitCode) << c.script;
    EXPECT_EQ(result.errorLines, c.errorLines) << c.script;
    EXPECT_EQ(result.output, c.output) << c.script;
  }
}

// The input goes in messages of at most 65536 bytes; one shorter than that
// ends it, so input filling whole messages needs one more, empty. A program
// reading to the end of its input ends only when the host closes it.
TEST_F(HostProcessTest, InputArrivesWholeAndEnded) {
  ASSERT_NO_FATAL_FAILURE(Start());
  struct Case {
    size_t length;
    std::vector<uint32_t> messageLengths;
  };
  for (const Case& c : {Case{0, {16}}, Case{65520, {65536, 16}}, Case{70000, {65536, 4496}}}) {
    SCOPED_TRACE(c.length);
    std::string input(c.length, '\0');
    for (size_t i = 0; i < c.length; ++i) input[i] = static_cast<char>('a' + i % 26);
    host().Requests().Clear();
    ProcessRunResult result = Await(RunAsync({"/bin/sh", "-c", "cat > got.bin"}, input));
    EXPECT_TRUE(result.ran);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(testsupport::ReadFile(dir().File("got.bin")), input);
    std::vector<uint32_t> lengths;
    for (const ProcessMessageHeader& message : SentInput()) {
      lengths.push_back(message.length);
      EXPECT_EQ(message.value, 1u);
    }
    EXPECT_EQ(lengths, c.messageLengths);
  }
}

TEST_F(HostProcessTest, CloseReleasesAWaitingRunAndNothingIsLeftBehind) {
  const auto openDescriptors = [] {
    const std::filesystem::directory_iterator fds("/proc/self/fd");
    return std::distance(begin(fds), end(fds));
  };
  const auto before = openDescriptors();
  ASSERT_NO_FATAL_FAILURE(Start());
  for (int i = 0; i < 10; ++i)
    EXPECT_TRUE(Await(RunAsync({"/bin/sh", "-c", "echo x >&2"}, "in")).ran);
  host().Requests().Clear();
  auto waiting = RunAsync({"/bin/sh", "-c", "sleep 60"});
  // The input follows the answered start.
  EXPECT_TRUE(
      host().Requests().WaitFor([&](const auto&) { return !SentInput().empty(); }, kRunTimeout));
  host().CloseModule();
  EXPECT_FALSE(Await(std::move(waiting)).ran);
  // Stopping the host ends the program and reaps it.
  host().Stop();
  EXPECT_EQ(openDescriptors(), before);
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// The host's service alone, fed with requests the module would never make.
TEST(HostProcessServiceTest, RefusesMalformedRequests) {
  refhost::ProcessService service("curl", [](const void*, uint32_t) {});
  auto handle = [&service](std::string bytes) {
    hx::core::HostRequest request =
        hx::core::MakeHostRequest(hx::core::kModuleId, hx::core::kClassProcess, 0);
    request.data = bytes.data();
    request.length = static_cast<uint32_t>(bytes.size());
    return service.Handle(request);
  };
  struct Case {
    const char* name;
    std::string bytes;
    int32_t result;
  };
  const Case cases[] = {
      {"shorter than a header", Message(7, 6, 2, "/bin/true").substr(0, 15), -1},
      {"length field disagrees", Message(7, 6, 2, "/bin/true", 99), -1},
      {"unknown type", Message(7, 9, 2, "/bin/true"), -1},
      {"answer type from the module", Message(7, 5, 0, ""), -1},
      {"start without program", Message(7, 6, 2, ""), -1},
      {"only the optional texts", Message(7, 6, 2 | 8 | 16, std::string("a\0b", 3)), -1},
      {"longer than the maximum", Message(7, 0, 1, std::string(65521, 'x')), -1},
      {"input for no run", Message(7, 0, 1, "x"), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(handle(c.bytes), c.result) << c.name;
  EXPECT_EQ(service.ActiveRuns(), 0u);
}

}  // namespace
