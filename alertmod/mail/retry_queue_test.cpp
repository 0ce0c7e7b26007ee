#include "alertmod/mail/retry_queue.h"

#include <gtest/gtest.h>

#include "alertmod/mail/delivery_test_util.h"
#include "tests/support/temp_dir.h"

namespace hx {
namespace {

constexpr uint64_t kMiB = 1048576;

class RetryQueueTest : public ::testing::Test {
 protected:
  RetryQueueTest() : m_chdir(m_dir.path()), m_helper(m_host) {}

  // A message file on disk of `size` bytes, as a failed delivery leaves it.
  MailFile Message(const std::string& name, uint64_t size = 100) {
    MailFile mail;
    mail.path = m_dir.File(name);
    mail.size = size;
    mail.profileDescription = "profile-" + name;
    testsupport::WriteFile(mail.path, "x");
    return mail;
  }
  void Enqueue(const MailFile& mail, int32_t limit = 100) {
    m_queue.Enqueue(m_helper, mail, {SmtpServer{}}, limit, m_stream);
  }
  bool LogHas(const std::string& text) { return m_host.LogContains(text); }

  platform::ManualEnv m_env;
  testsupport::TempDir m_dir;
  testsupport::ScopedChdir m_chdir;
  testsupport::FakeHost m_host;
  ScriptedHelper m_helper;
  NotifyFileStreamImpl m_stream{m_host.callback(), m_env};
  RetryQueue m_queue{m_env};
};

// A full queue drops its oldest message. Below 100 MiB free, queued messages
// larger than 4 KiB go until enough is free; the new one goes too when the
// volume then still says no.
TEST_F(RetryQueueTest, FullQueueOrVolumeDropsMessages) {
  MailFile small = Message("small", 2048), six = Message("six", 6 * kMiB);
  for (const MailFile& m : {Message("m1"), small, six}) Enqueue(m, 2);
  EXPECT_TRUE(LogHas("Message for profile profile-m1 will be discarded"));
  EXPECT_FALSE(testsupport::FileExists(m_dir.File("m1")));
  m_env.SetFreeBytes(90 * kMiB);
  Enqueue(Message("new", 5 * kMiB));
  EXPECT_TRUE(testsupport::FileExists(small.path));
  EXPECT_FALSE(testsupport::FileExists(six.path) || testsupport::FileExists(m_dir.File("new")));
  EXPECT_EQ(m_queue.Size(), 1u);
  EXPECT_TRUE(LogHas("Minimum free space threshold exceeded. Message for profile profile-six"));
  EXPECT_TRUE(
      LogHas("Unable to free up space by removing items from notification retry queue. "
             "Message ("));
}

// The steps cross the tick's wrap-around.
TEST_F(RetryQueueTest, BackoffDoublesAfterEachCompletedCycle) {
  const uint32_t start = 0xFFFFFFFFu - 30000;
  m_env.SetTick(start);
  Enqueue(Message("m1"));
  m_helper.exitCodes = {7, 7};
  // Attempts so far after a pass `ms` after the enqueue.
  auto runsAt = [&](uint32_t ms) {
    m_env.SetTick(start + ms);
    m_queue.RetryPass(m_helper, m_stream, 0x7FFFFFFF);
    return m_helper.runs.size();
  };
  EXPECT_EQ(runsAt(59999), 0u);           // not yet due
  EXPECT_EQ(runsAt(60000), 1u);           // first retry
  EXPECT_EQ(runsAt(60001), 1u);           // the cycle is complete: back-off 2 min
  EXPECT_EQ(runsAt(60001 + 119999), 1u);  // not yet
  EXPECT_EQ(runsAt(60001 + 120000), 2u);  // second retry
}

// A message leaves the queue when a retry fails once its window has passed,
// or fails for good (curl's 67). A retry that succeeds is
// the fault injection test's.
TEST_F(RetryQueueTest, RetryWindowEndsTheRetries) {
  // The seconds, passing every minute, until a message whose every attempt
  // exits with `exitCode` leaves the queue, its file with it.
  auto secondsQueued = [&](int32_t exitCode, int32_t maxRetrySeconds) {
    RetryQueue queue(m_env);
    queue.Enqueue(m_helper, Message("m"), {SmtpServer{}}, 100, m_stream);
    uint64_t seconds = 0;
    while (!queue.Empty() && seconds < 400ull * 86400) {
      m_helper.exitCodes = {exitCode};
      m_env.Advance(std::chrono::minutes(1));
      seconds += 60;
      queue.RetryPass(m_helper, m_stream, maxRetrySeconds);
    }
    EXPECT_FALSE(testsupport::FileExists(m_dir.File("m")));
    return seconds;
  };
  // Longer than the tick's signed range: still measured correctly.
  const uint64_t forty = secondsQueued(7, 40 * 86400);
  EXPECT_TRUE(forty >= 40 * 86400 && forty <= 60 * 86400) << forty;
  EXPECT_EQ(secondsQueued(7, 0), 60u);
  EXPECT_EQ(secondsQueued(67, 0x7FFFFFFF), 60u);
  EXPECT_TRUE(LogHas("Retry timeout reached for notification file (" + m_dir.File("m") +
                     ").  Message for profile profile-m will be discarded"));
}

}  // namespace
}  // namespace hx
