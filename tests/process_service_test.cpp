#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <iterator>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/support/host_fixture.h"
#include "tests/support/module_hooks.h"

namespace {

using testhooks::ProcessRunResult;
using HostProcessTest = testsupport::ModuleHostTest;

// Runs at the same time keep their own output and exit code; input arrives
// whole and ended; Close releases a waiting run. That the transfer tool's
// programs are reaped is the fault injection test's.
TEST_F(HostProcessTest, ProgramsRunAndCloseReleasesAWaitingRun) {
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
    EXPECT_EQ(std::tie(result.ran, result.exitCode, result.errorLines, result.output),
              std::make_tuple(true, c.exitCode, c.errorLines, c.output))
        << c.script;
  }

  // The input goes in messages of at most 65536 bytes; one shorter than that
  // ends it (and pieces shorter would cut it), so input filling whole
  // messages needs one more, empty: a program reading to the end of its input
  // ends only when the host closes it.
  for (size_t length : {0, 65520, 70000}) {
    std::string input(length, '\0');
    for (size_t i = 0; i < length; ++i) input[i] = static_cast<char>('a' + i % 26);
    EXPECT_EQ(await(runAsync({"/bin/sh", "-c", "cat > got.bin"}, input)).exitCode, 0);
    EXPECT_EQ(testsupport::ReadFile(dir().File("got.bin")), input);
  }

  host().Requests().Clear();
  auto waiting = runAsync({"/bin/sh", "-c", "sleep 60"});
  // The start, answered, and then its input.
  EXPECT_TRUE(host().Requests().WaitFor(
      [&](const auto&) { return host().Requests().OfClass(hx::core::kClassProcess).size() >= 2; },
      std::chrono::seconds(30)));
  host().CloseModule();
  EXPECT_FALSE(await(std::move(waiting)).ran);
}

}  // namespace
