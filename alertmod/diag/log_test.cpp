#include "alertmod/diag/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/fake_host.h"
#include "tests/support/temp_dir.h"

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

// The logger appends to the file last named, and reopens a stream that failed
// to open or to write at the next request.
TEST(FileLoggerTest, AppendsToTheNamedFileAndRecovers) {
  testsupport::TempDir dir;
  testsupport::ScopedChdir chdir(dir.path());
  ASSERT_TRUE(testsupport::WriteFile("notifylog.txt", "earlier\n"));
  LogImpl logger;
  logger.SetFileName("missing-dir/log.txt");
  EXPECT_FALSE(logger.Stream().good());
  ASSERT_TRUE(std::filesystem::create_directory("missing-dir"));
  logger.Stream() << "ok\n" << std::flush;
  logger.SetFileName("notifylog.txt");
  logger.Stream() << "first\n" << std::flush;
  EXPECT_EQ(testsupport::ReadFile("missing-dir/log.txt"), "ok\n");
  EXPECT_EQ(testsupport::ReadFile("notifylog.txt"), "earlier\nfirst\n");
  logger.SetFileName("/dev/full");
  logger.Stream() << "lost\n" << std::flush;
  EXPECT_TRUE(logger.Stream().good());
}

}  // namespace
}  // namespace hx
