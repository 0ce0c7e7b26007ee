// Scenario files: a whole scenario read into its model, and every fault
// reported at its line. The host program's test runs scenarios end to end.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "host/scenario/notify_config.h"
#include "host/scenario/scenario_parser.h"

namespace {

using namespace refhost::scenario;

// The words of its lines may be quoted, escaped and put in by variables.
TEST(ScenarioParserTest, ReadsAWholeScenario) {
  ParseOptions options;
  options.baseDir = "/scenarios";
  options.variables = [](const std::string& name) {
    return name == "DIR" ? std::optional<std::string>("videos") : std::nullopt;
  };
  const ParseResult result = ParseScenario(R"(camera Lobby feed=${DIR}/lobby.mp4 # the lobby
camera "Back door" device=2 feed=/abs/back.mp4
event 10 camera=Lobby notify=1,2
event 12 type=storage notify=2
smtp "Office" address=127.0.0.1 port=${SMTP_PORT:-25}
profile 1 "Lobby" from=d@example.com to=a@example.com,b@example.com
profile 2 "Health" from=d@example.com to=it@example.com body="say \"hi\"\n\\"
body 2 $$5
at 5 alarm start event=12
at 2.5 alarm start event=10
at 3 alarm end camera="Back door" profile=1 type=video-loss
)",
                                           options);
  ASSERT_TRUE(result.ok()) << FormatDiagnostic("good", result.errors[0]);
  const auto& s = result.scenario;
  EXPECT_EQ(s.cameras.at(0).streams.at(0).feed, "/scenarios/videos/lobby.mp4");
  EXPECT_EQ(s.cameras.at(1).streams.at(0).feed, "/abs/back.mp4");
  EXPECT_EQ(s.config.servers.at(0).port, 25);
  EXPECT_EQ(ProfileBody(s.config.profiles.at(1)), "say \"hi\"\r\n\\\r\n$5");
  // In time order: one request per profile the event notifies; a camera's
  // alarm is motion (2), a video loss 1, and the storage alarm (8) the system's.
  std::vector<std::tuple<double, size_t, int, int>> timeline;
  for (const TimelineEntry& entry : s.timeline) {
    const auto& source = entry.requests.at(0).source;
    timeline.emplace_back(entry.at, entry.requests.size(), source->type, source->plugin);
  }
  EXPECT_EQ(timeline, (std::vector<std::tuple<double, size_t, int, int>>{
                          {2.5, 2, 2, 0x10000}, {3, 1, 1, 0x10000}, {5, 1, 8, 0}}));
}

// Every fault is reported at its line, after a first line that defines
// camera Lobby, which the faulty lines may refer to.
TEST(ScenarioParserTest, EveryFaultAtItsLine) {
  const std::tuple<const char*, int, const char*> cases[] = {
      {"camera Hall input=300", 2, "input must lie between 0 and 255, not 300"},
      {"event 1 camera=Lobby group=1", 2, "give only one of camera=, trigger= and group="},
      {"at 1 alarm start event=4", 2, "unknown event 4"},
      {"camera \"\\q\"", 2, "unknown escape \\q"},
      {"camera A feed=${NOPE}", 2, "variable NOPE is not set"},
      {"at 5 stop\nat 6 test 1", 3, "comes after the stop at line 2"},
      {"camera A \\\n  input=999\ncamera B", 2, "input must lie between"},
      {"\nevent 1 camera=Lobby\nevent 1 camera=Lobby", 4, "event 1 is defined twice"},
  };
  for (const auto& [text, line, error] : cases) {
    const ParseResult result = ParseScenario("camera Lobby\n" + std::string(text), {});
    ASSERT_FALSE(result.ok()) << text;
    EXPECT_EQ(result.errors[0].line, line) << text;
    EXPECT_NE(result.errors[0].message.find(error), std::string::npos) << result.errors[0].message;
  }
}

}  // namespace
