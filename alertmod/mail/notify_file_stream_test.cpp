#include "alertmod/mail/notify_file_stream.h"

#include <gtest/gtest.h>

#include <sstream>

#include "alertmod/platform/testing/manual_env.h"
#include "tests/support/fake_host.h"
#include "tests/support/temp_dir.h"

namespace hx {
namespace {

class NotifyFileStreamTest : public ::testing::Test {
 protected:
  testsupport::TempDir m_dir;
  testsupport::FakeHost m_host;
  platform::ManualEnv m_env;
  NotifyFileStreamImpl m_stream{m_host.callback(), m_env};
};

// Nothing is written after a failed open; a new open starts clean and
// replaces the file's content. The other writes are those of every message
// (MailFileTest.GoldenMessages).
TEST_F(NotifyFileStreamTest, WritesStreamsAndCountsBytes) {
  EXPECT_FALSE(m_stream.Open(m_dir.File("no/such/file"), std::ios_base::binary));
  m_stream.WriteText("x");
  EXPECT_EQ(m_stream.Position(), 0u);
  std::string path = m_dir.File("out");
  ASSERT_TRUE(testsupport::WriteFile(path, "old content that must go"));
  ASSERT_TRUE(m_stream.Open(path, std::ios_base::binary | std::ios_base::trunc));
  std::stringbuf source(std::string("copied\0bytes", 12));
  m_stream.WriteStream(&source).WriteStream(nullptr).WriteText(nullptr);
  EXPECT_EQ(m_stream.Position(), 12u);
  m_stream.Close();
  EXPECT_EQ(m_stream.Position(), 0u);  // no open file
  EXPECT_EQ(testsupport::ReadFile(path), std::string("copied\0bytes", 12));
  // Removing a file twice succeeds; a directory is kept.
  EXPECT_TRUE(m_stream.RemoveFile(path) && m_stream.RemoveFile(path));
  EXPECT_TRUE(m_stream.CreateDirectory(m_dir.File("data")));
  EXPECT_FALSE(m_stream.RemoveFile(m_dir.File("data")));
  // What a volume reports is passed on (RetryQueueTest.FullQueueOrVolumeDropsMessages),
  // unless it knows no size.
  m_env.SetFreeBytes(UINT64_MAX);
  EXPECT_EQ(m_stream.FreeBytes(m_dir.path()), kUnknownFreeBytes);
}

}  // namespace
}  // namespace hx
