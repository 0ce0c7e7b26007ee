#include "alertmod/diag/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/fake_host.h"
#include "tests/support/temp_dir.h"

namespace hx {
namespace {

using testsupport::ReadFile;

// Every message asks for the host's threshold; one at or above it is sent,
// cut to its longest length.
TEST(LogToHostTest, SendsTextsAtOrAboveTheThreshold) {
  struct Case {
    int32_t threshold, level;
    size_t length;
    size_t sent;  // 0: nothing sent
  };
  const Case cases[] = {
      {50, LogLevelInfo, 3, 0},        {50, LogLevelWarning, 3, 3},     {25, LogLevelError, 0, 0},
      {25, LogLevelError, 2047, 2047}, {25, LogLevelError, 2048, 2047},
  };
  for (const Case& c : cases) {
    testsupport::FakeHost host(c.threshold);
    std::string text(c.length, 'x');
    if (!text.empty()) text.back() = 'y';
    LogToHost(core::kClipWriterLogSource, host.callback(), c.level, "%s", text.c_str());
    auto requests = host.Requests().Snapshot();
    ASSERT_EQ(requests.size(), c.sent > 0 ? 2u : 1u) << c.level << " " << c.length;
    EXPECT_EQ(requests[0].code, core::kCodeLogLevelQuery);
    if (c.sent == 0) continue;
    EXPECT_EQ(requests[1].code, core::kCodeLogWrite);
    EXPECT_EQ(requests[1].requestClass, core::kClassLog);
    EXPECT_EQ(requests[1].requester, core::kClipWriterLogSource);
    EXPECT_EQ(requests[1].extValue, c.level);
    EXPECT_EQ(requests[1].bytes, text.substr(0, c.sent));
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
