#include "alertmod/mail/notify_file_stream.h"

#include <gtest/gtest.h>

#include <sstream>

#include "alertmod/platform/testing/manual_env.h"
#include "tests/support/fake_host.h"
#include "tests/support/temp_dir.h"

namespace hx {
namespace {

// Nothing is written after a failed open; a new open starts clean and
// replaces the file's content. The other writes are those of every message
// (MailFileTest.GoldenMessages).
TEST(NotifyFileStreamTest, WritesStreamsAndCountsBytes) {
  testsupport::TempDir dir;
  testsupport::FakeHost host;
  platform::ManualEnv env;
  NotifyFileStreamImpl stream(host.callback(), env);
  EXPECT_FALSE(stream.Open(dir.File("no/such/file"), std::ios_base::binary));
  stream.WriteText("x");
  EXPECT_EQ(stream.Position(), 0u);
  std::string path = dir.File("out");
  ASSERT_TRUE(testsupport::WriteFile(path, "old content that must go"));
  ASSERT_TRUE(stream.Open(path, std::ios_base::binary | std::ios_base::trunc));
  std::stringbuf source(std::string("copied\0bytes", 12));
  stream.WriteStream(&source).WriteStream(nullptr).WriteText(nullptr);
  EXPECT_EQ(stream.Position(), 12u);
  stream.Close();
  EXPECT_EQ(stream.Position(), 0u);  // no open file
  EXPECT_EQ(testsupport::ReadFile(path), std::string("copied\0bytes", 12));
  EXPECT_TRUE(stream.RemoveFile(path) && stream.RemoveFile(path));  // twice
  // What a volume reports is passed on (RetryQueueTest.FullQueueOrVolumeDropsMessages),
  // unless it knows no size.
  env.SetFreeBytes(UINT64_MAX);
  EXPECT_EQ(stream.FreeBytes(dir.path()), kUnknownFreeBytes);
}

}  // namespace
}  // namespace hx
