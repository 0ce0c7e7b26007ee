#include "alertmod/diag/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/fake_host.h"
#include "tests/support/temp_dir.h"

namespace hx {
namespace {

using testsupport::ReadFile;

// A message at or above the host's threshold is sent, cut to its longest
// length, unless it is empty.
TEST(LogToHostTest, SendsTextsAtOrAboveTheThreshold) {
  struct Case {
    int32_t threshold, level;
    size_t length;
    size_t sent;  // 0: nothing sent
  };
  const Case cases[] = {
      {50, LogLevelInfo, 3, 0},
      {50, LogLevelWarning, 3, 3},
      {25, LogLevelError, 0, 0},
      {25, LogLevelError, 2048, 2047},
  };
  for (const Case& c : cases) {
    testsupport::FakeHost host(c.threshold);
    LogToHost(core::kModuleId, host.callback(), c.level, "%s", std::string(c.length, 'x').c_str());
    EXPECT_EQ(host.LogTexts(), std::vector<std::string>(c.sent > 0, std::string(c.sent, 'x')))
        << c.level << " " << c.length;
  }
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
  EXPECT_EQ(ReadFile("missing-dir/log.txt"), "ok\n");
  EXPECT_EQ(ReadFile("notifylog.txt"), "earlier\nfirst\n");
  logger.SetFileName("/dev/full");
  logger.Stream() << "lost\n" << std::flush;
  EXPECT_TRUE(logger.Stream().good());
}

}  // namespace
}  // namespace hx
