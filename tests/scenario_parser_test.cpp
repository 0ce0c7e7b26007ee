// Scenario files: the words of a line, a whole scenario read into its model,
// every fault reported at its line, and the configuration a scenario gives
// the module.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host/scenario/notify_config.h"
#include "host/scenario/scenario_lexer.h"
#include "host/scenario/scenario_parser.h"

namespace {

using refhost::scenario::ParseOptions;
using refhost::scenario::ParseResult;
using refhost::scenario::ParseScenario;
using refhost::scenario::TimelineEntry;
using refhost::scenario::Token;

refhost::scenario::VariableLookup Variables(std::map<std::string, std::string> values) {
  return [values](const std::string& name) {
    return values.count(name) ? std::optional<std::string>(values.at(name)) : std::nullopt;
  };
}

std::string Words(const std::vector<Token>& tokens) {
  std::string text;
  for (const Token& token : tokens) {
    text += "[" + (token.key.empty() ? "" : token.key + "=") + token.value + "]";
  }
  return text;
}

TEST(ScenarioLexerTest, WordsQuotesEscapesAndVariables) {
  const auto variables = Variables({{"PORT", "2525"}, {"EMPTY", ""}});
  // An error's text starts with the one after "!".
  const std::pair<const char*, std::string> cases[] = {
      {"", ""},
      {"camera \"Front door\" # the door", "[camera][Front door]"},
      {"x subject=\"a = b\" to=a@b#c", "[x][subject=a = b][to=a@b#c]"},
      {"x \"say \\\"hi\\\"\\n\\\\\"", "[x][say \"hi\"\n\\]"},
      {"x port=${PORT} p=${MISSING:-25} e=${EMPTY:-x}", "[x][port=2525][p=25][e=]"},
      {"x price=$$5 lone=$", "[x][price=$5][lone=$]"},
      {"x \"\\q\"", "!unknown escape \\q"},
      {"x v=${NOPE}", "!variable NOPE is not set"},
  };
  for (const auto& [line, expected] : cases) {
    std::vector<Token> tokens;
    std::string error;
    const bool ok = refhost::scenario::SplitLine(line, variables, &tokens, &error);
    const std::string got = ok ? Words(tokens) : "!" + error;
    EXPECT_EQ(ok ? got : got.substr(0, expected.size()), expected) << line;
  }
}

constexpr char kGoodScenario[] = R"(# A small system
camera Lobby feed=videos/lobby.mp4
stream Lobby context=1 codec=jpeg width=320 height=240 feed=/abs/still.avi
camera "Back door" plugin=0x20000 device=2 input=3 codec=h265 width=640 height=480
event 10 camera=Lobby prealarm=3 notify=1,2
event 12 type=storage notify=3

smtp "Office" address=127.0.0.1 port=${SMTP_PORT:-25} security=starttls \
     user=desk password="p&ss"
profile 1 "Lobby" from="Desk <desk@example.com>" to=a@example.com,b@example.com \
     subject="{source}" attach=yes video-seconds=6 edge=both throttle=30
body 1 "First line"
body 1 "Second line"
profile 2 "Groups" from=d@example.com to=c@example.com bcc=audit@example.com
profile 3 "Health" from=d@example.com to=it@example.com body="one\ntwo"

at 9 wait reports=3 profile=1 timeout=20s
at 2.5 alarm start event=10
at 3 alarm end camera="Back door" profile=1 type=video-loss message="lost"
at 5 alarm start event=12
at 6 test 1 2
at 20 stop
)";

TEST(ScenarioParserTest, ReadsAWholeScenario) {
  ParseOptions options;
  options.baseDir = "/scenarios";
  const ParseResult result = ParseScenario(kGoodScenario, options);
  ASSERT_TRUE(result.ok()) << refhost::scenario::FormatDiagnostic("good", result.errors[0]);
  const auto& s = result.scenario;
  EXPECT_EQ(s.cameras.at(0).streams.at(0).feed, "/scenarios/videos/lobby.mp4");
  EXPECT_EQ(s.cameras[0].streams.at(1).feed, "/abs/still.avi");
  EXPECT_EQ(s.cameras.at(1).streams.at(0).description.standard, refhost::kStandardH265);
  EXPECT_EQ(s.config.servers.at(0).security, 2);
  EXPECT_EQ(refhost::scenario::ProfileBody(s.config.profiles.at(0)), "First line\r\nSecond line");
  EXPECT_EQ(refhost::scenario::ProfileBody(s.config.profiles.at(2)), "one\r\ntwo");

  std::vector<double> times;
  for (const TimelineEntry& entry : s.timeline) times.push_back(entry.at);
  ASSERT_EQ(times, (std::vector<double>{2.5, 3, 5, 6, 9, 20}));
  ASSERT_EQ(s.timeline[0].requests.size(), 2u) << "one request per profile the event notifies";
  EXPECT_EQ(s.timeline[0].requests[0].source->type, 2) << "a camera's alarm is motion";
  EXPECT_EQ(s.timeline[1].requests[0].source->type, 1);
  EXPECT_EQ(s.timeline[2].requests[0].source->type, 8);
  EXPECT_EQ(s.timeline[2].requests[0].source->plugin, 0) << "the system itself, no camera";
  EXPECT_EQ(s.timeline[3].requests.at(1).message, "Testing Profile");
}

// Every fault is reported at its line, after a first line that defines
// camera Lobby, which the faulty lines may refer to.
TEST(ScenarioParserTest, EveryFaultAtItsLine) {
  struct Case {
    const char* text;
    int line;
    const char* error;
  };
  const Case cases[] = {
      {"frobnicate", 2, "unknown directive \"frobnicate\""},
      {"camera Hall input=300", 2, "input must lie between 0 and 255, not 300"},
      {"group 1 G members=Lobby,Ghost", 2, "unknown camera or trigger \"Ghost\""},
      {"event 1 camera=Lobby group=1", 2, "give only one of camera=, trigger= and group="},
      {"profile 1 P from=a to=b to=c", 2, "attribute to is given twice"},
      {"limits size-limit-mb=5000", 2, "size-limit-mb must lie between 0 and 2047"},
      {"at 1 alarm start event=4", 2, "unknown event 4"},
      {"at 1 wait timeout=5", 2, "wait needs reports=N or log=TEXT"},
      {"at 5 stop\nat 6 test 1", 3, "comes after the stop at line 2"},
      {"at 5 stop\nat 9 stop", 3, "stop is given twice"},
      {"smtp S address=h\nconfig-file other.xml", 3, "cannot be mixed"},
      {"camera A \\\n  input=999\ncamera B", 2, "input must lie between"},
      {"\nevent 1 camera=Lobby\nevent 1 camera=Lobby", 4, "event 1 is defined twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ParseResult result = ParseScenario("camera Lobby\n" + std::string(c.text), {});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.errors[0].line, c.line);
    EXPECT_NE(result.errors[0].message.find(c.error), std::string::npos)
        << result.errors[0].message;
  }
}

}  // namespace
