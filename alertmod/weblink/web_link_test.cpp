#include "alertmod/weblink/web_link.h"

#include <gtest/gtest.h>

#include <string>

#include "alertmod/util/base64.h"
#include "tests/support/fake_host.h"
#include "tests/support/web_server.h"

namespace hx {
namespace {

using testsupport::WebServer;

const std::vector<uint32_t> kCameras = {5, 0xFFFFFFFFu};  // the second one unknown

// The link's fragment is a search, or the text says why there is no link: a
// server that answers 404 (one that refuses the connection is a row of the
// templates' test), one that does not list the serial. The link names the
// configured address text, not the host and port reached.
TEST(WebLinkTest, EncodesTheSearchOrSaysWhyThereIsNone) {
  const std::string prefix = "http://front.example:8080/advanced.web?s=";
  const std::string notListed = "System with serial SN-1 not found on the web server 127.0.0.1";
  const std::string badVersion = "Incompaitble web server version. No link will be generated";
  struct Case {
    std::string reply;
    std::vector<uint32_t> cameras;
    std::string link;  // what follows "?s=" or the whole text
    std::string logged;
  };
  const Case cases[] = {
      {"", kCameras, "[Web Server Unreachable]",
       "Unable to communicate with webserver at address front.example:8080. Error message: "
       "Invalid response status code: 404. Expecting 200"},
      {R"({"list":[{"id":"12","model":"NVR","serial":"SN-1"}]})", kCameras,
       R"(12;#{"m":2,"sb":1,"sm":1,"st":1699999850000,"et":1700000150000,"items":[)"
       R"({"p":0,"s":12,"i":5,"t":"camera"},{"p":1,"s":12,"i":-1,"t":"camera"}]})",
       ""},
      {R"({"list":[{"id":"abc","serial":"SN-1"}]})", kCameras,
       R"(abc;#{"searchServerId":"abc","searchCameraIds":[5,-1],"searchStart":1699999850000,)"
       R"("searchEnd":1700000150000,"mode":"search","quality":7,"size":100})",
       ""},
      {R"({"list":[{"id":1,"serial":"SN-1"}]})", kCameras, "[Tamberlux System Not Found]",
       notListed},
      {R"({"list":[]})", kCameras, "[Invalid Web Server Version]", badVersion},
  };
  WebServer server;
  for (const Case& c : cases) {
    if (!c.reply.empty()) server.SetLoginJson(c.reply);
    testsupport::FakeHost host;
    std::string link =
        MakeWebLink({server.address(), std::to_string(server.port()), "front.example:8080"}, "SN-1",
                    1700000000, c.cameras, host.callback(), std::chrono::seconds(10));
    if (link.rfind(prefix, 0) == 0) {
      size_t hash = link.find('#');
      link = link.substr(prefix.size(), hash + 1 - prefix.size()) +
             Base64Decode(link.substr(hash + 1));
    }
    EXPECT_EQ(link, c.link);
    EXPECT_EQ(host.LogTexts(),
              c.logged.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.logged});
  }
}

}  // namespace
}  // namespace hx
