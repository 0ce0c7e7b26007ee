#include "alertmod/weblink/login_reply.h"

#include <gtest/gtest.h>

namespace hx {
namespace {

// The plain forms and refusals are in web_link_test.cpp's table.
TEST(LoginReplyTest, FindsTheServerOfTheSerial) {
  struct Case {
    std::string body;
    std::string serverId;  // "-": the reply is refused
    bool itemForm;
  };
  const Case cases[] = {
      {R"({"list":[{"id":"1","serial":"SN-0"},{"serial":"SN-1","id":"2"}]})", "2", false},
      {R"({"list":[{"serial":"SN-1"},{"id":"7","serial":"SN-2"}]})", "", false},
      // A model seen in any earlier entry chooses the item form for all.
      {R"({"list":[{"id":"1","model":"m","serial":"SN-0"},{"id":"2","serial":"SN-1"}]})", "2",
       true},
      // With the item form, an id already seen is taken at the serial.
      {R"({"list":[{"id":"1","model":"m","serial":"SN-1","id":"2"}]})", "1", true},
      {R"({"user":{"id":"u"},"list":[{"cam":{"serial":"SN-1","id":"9"},"id":"3","serial":"SN-2"},)"
       R"({"serial":"SN-1","info":{"id":"8","model":"x"},"id":"4"}],"more":[1]})",
       "4", false},
      {R"({"list":[{"name":"say \"}\"","id":"q\"r","serial":"SN-1"}]})", R"(q\"r)", false},
      {R"({"list":[{"id":"1","name":"x"}]})", "-", false},
      {R"({"list":[{"serial":"SN-1","id":"1]})", "-", false},
      {"", "-", false},
  };
  for (const Case& c : cases) {
    LoginReply reply = ParseLoginReply(c.body, "SN-1");
    EXPECT_EQ(reply.accepted ? reply.serverId : "-", c.serverId) << c.body;
    EXPECT_EQ(reply.itemForm, c.itemForm) << c.body;
  }
}

}  // namespace
}  // namespace hx
