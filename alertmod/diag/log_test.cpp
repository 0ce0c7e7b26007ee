#include "alertmod/diag/log.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/fake_host.h"

namespace hx {
namespace {

// A message at or above the host's threshold is sent, cut to its longest
// length.
TEST(LogToHostTest, SendsTextsAtOrAboveTheThreshold) {
  testsupport::FakeHost host(50);
  LogToHost(core::kModuleId, host.callback(), LogLevelInfo, "below");
  LogToHost(core::kModuleId, host.callback(), LogLevelWarning, "%s",
            std::string(2048, 'x').c_str());
  EXPECT_EQ(host.LogTexts(), std::vector<std::string>{std::string(2047, 'x')});
  EXPECT_EQ(LogToHost(core::kModuleId, nullptr, LogLevelError, "text"), 0);
}

}  // namespace
}  // namespace hx
