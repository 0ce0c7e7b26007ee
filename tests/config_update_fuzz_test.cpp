// Robustness of configuration updates: randomly mutated configuration
// documents (fixed seed) go through the testing module's update path. None
// may crash the module, and every accepted one must read back to itself: the
// configuration the module posts, sent back as an update, is accepted and
// posts the same document again.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/host_fixture.h"

namespace {

constexpr int kDocuments = 1000;
constexpr uint32_t kSeed = 20261206;

const char* const kSeeds[] = {
    "<Notify ID=\"786432\" MaxRetrySeconds=\"600\" MaxRetryQueue=\"7\" EmailSizeLimitMB=\"3\">"
    "<Web address=\"https://[fe80::1]:8443\"/><Servers>"
    "<smtp description=\"main\" address=\"mail.example\" port=\"587\" UseSSL=\"2\">"
    "<Authentication username=\"u&amp;1\" password=\"p&quot;w\"/></smtp>"
    "<smtp description=\"spare\" address=\"10.0.0.2\" port=\"465\"/></Servers>"
    "<Profiles autoincrement=\"4\"><smtp ID=\"3\" attach=\"1\" description=\"Door\" "
    "ThrottleSeconds=\"30\" from=\"cam@example\" subject=\"{event type} at {source}\" "
    "MaxVideoSeconds=\"12\" EventEdge=\"2\"><to>a@example</to><to>b@example</to>"
    "<cc>c@example</cc><bcc>d@example</bcc><body>Line 1&#x0D;&#x0A;Line 2&#x09;&lt;x&gt;"
    "</body></smtp><smtp ID=\"0\" description=\"\" from=\"\" subject=\"\"><to>e@example</to>"
    "</smtp></Profiles></Notify>",
    "<Notify ID=\"786432\"><Servers><smtp description=\"s\" address=\"h\"><Authentication "
    "username=\"v\" password=\"QUJDREVGR0g=\" encrypt=\"algo\"/></smtp></Servers>"
    "<Profiles><smtp ID=\"0\" description=\"a\" from=\"f\" subject=\"{date format='%d'}\">"
    "<to>x@y</to><body>  spaced\n  text  </body></smtp><smtp ID=\"9\" description=\"b\" "
    "from=\"g\" subject=\"s\" attach=\"2\"><to>z@y</to><body/></smtp></Profiles>"
    "<Servers><smtp description=\"t\" address=\"k\" port=\"25\" UseSSL=\"0\"/></Servers>"
    "<Profiles autoincrement=\"2\"><smtp ID=\"0\" description=\"c\" from=\"\" subject=\"\">"
    "<to>q@y</to></smtp></Profiles></Notify>",
    "<?xml ?><Trellan Delta=\"1\"><Notify ID=\"786432\" EmailSizeLimitMB=\"4096\"><Web/>"
    "<Servers/><Profiles><smtp ID=\"-4\" description=\"neg\" from=\"\" subject=\"\">"
    "<to>w@y</to><cc></cc><bcc>v@y</bcc></smtp></Profiles></Notify></Trellan>",
};

// The tokens a mutation may insert, separated by '|'.
const char kTokens[] =
    "<|>|/>|\"|'|&|&amp;|&#x0A;|&#x20;|&#x0;|<to>|</to>|<body>|</body>|<smtp |</smtp>| ID=\"0\"| "
    "ID=\"786432\"| attach=\"1\"| port=\"465\"| UseSSL=\"1\"| encrypt=\"algo\"|2147483647|"
    "-2147483648|<Servers/>|<Profiles autoincrement=\"2147483647\">|<![CDATA[x]]>|<!-- c -->| "
    "|\n|\t|\xc3\xa9|{source}";

// One to two random edits of `text`: a changed character (mostly printable,
// so that many mutations stay XML and reach the configuration parser), a cut,
// a copied piece, or an inserted token.
std::string Mutate(std::string text, std::mt19937& random, const std::vector<std::string>& tokens) {
  const auto below = [&](size_t bound) {
    return std::uniform_int_distribution<size_t>(0, bound - 1)(random);
  };
  for (int steps = 1 + below(2); steps > 0; --steps) {
    const size_t at = below(text.size() + 1);
    const size_t edit = below(4);
    if (edit == 0 && !text.empty()) {
      text[below(text.size())] = char(below(8) ? ' ' + below(95) : below(256));
    }
    if (edit == 1) text.erase(at, 1 + below(8));
    if (edit == 2) text.insert(at, text.substr(below(text.size() + 1), 1 + below(32)));
    if (edit == 3) text.insert(at, tokens[below(tokens.size())]);
  }
  return text;
}

using ConfigUpdateFuzzTest = testsupport::ModuleHostTest;

TEST_F(ConfigUpdateFuzzTest, MutatedUpdatesNeverCrashAndAcceptedOnesReadBackToThemselves) {
  Options().logThreshold = 100;  // keep the host log small
  StartHost();
  std::mt19937 random(kSeed);
  std::vector<std::string> tokens;
  std::istringstream tokenText(kTokens);
  for (std::string token; std::getline(tokenText, token, '|');) tokens.push_back(token);
  int accepted = 0;
  for (int i = 0; i < kDocuments; ++i) {
    std::string input = Mutate(kSeeds[i % std::size(kSeeds)], random, tokens);
    int32_t result =
        ApplyDocument("ApplyConfigurationUpdate", refhost::ConfigurationUpdateDocument(input));
    ASSERT_NE(result, -2);
    if (result != 1) continue;
    ++accepted;
    const std::string posted = host().Config().Configuration();
    ASSERT_EQ(ApplyDocument("ApplyConfigurationUpdate", posted), 1) << "input: " << input;
    ASSERT_EQ(host().Config().Configuration(), posted) << "input: " << input;
  }
  // The mutations must leave enough documents valid to test the round trip.
  EXPECT_GT(accepted, kDocuments / 10);
}

}  // namespace
