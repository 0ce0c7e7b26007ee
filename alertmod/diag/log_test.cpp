#include "alertmod/diag/log.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/fake_host.h"

namespace hx {
namespace {

// A message at or above the host's threshold is sent, cut to its longest
// length, unless it is empty.
TEST(LogToHostTest, SendsTextsAtOrAboveTheThreshold) {
  // What the host with `threshold` logs of a text of `length` at `level`.
  auto logged = [](int32_t threshold, int32_t level, size_t length) {
    testsupport::FakeHost host(threshold);
    LogToHost(core::kModuleId, host.callback(), level, "%s", std::string(length, 'x').c_str());
    return host.LogTexts();
  };
  EXPECT_TRUE(logged(50, LogLevelInfo, 3).empty());
  EXPECT_EQ(logged(50, LogLevelWarning, 3), std::vector<std::string>{"xxx"});
  EXPECT_TRUE(logged(25, LogLevelError, 0).empty());
  EXPECT_EQ(logged(25, LogLevelError, 2048), std::vector<std::string>{std::string(2047, 'x')});
  EXPECT_EQ(LogToHost(core::kModuleId, nullptr, LogLevelError, "text"), 0);
}

}  // namespace
}  // namespace hx
