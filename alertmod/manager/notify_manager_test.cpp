/*
 * Exercises NotifyManager's worker queue with a recording job built by the factory passed to its
 * constructor. RunWorker runs on a test thread while producers call QueueWorkItem. JobRecord,
 * guarded by its mutex, collects the number of each item the job runs, each settings change and
 * whether any run came after Stop. A test stops the worker with Stop and then joins the thread.
 */
#include "alertmod/manager/notify_manager.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "alertmod/platform/testing/manual_env.h"
#include "tests/support/fake_host.h"

namespace hx {
namespace {

// Records what the worker asks of its job. Items carry their number in
// eventTime. Run may be held until the test releases it.
struct JobRecord {
  std::mutex mutex;
  std::condition_variable signal;
  std::vector<int64_t> ran;
  std::vector<std::pair<int32_t, int32_t>> settingsChanges;  // retry seconds, queue
  bool stopped = false, ranAfterStop = false;
  bool holdRuns = false, throwOnRun = false;

  // Changes the record under the lock and wakes every waiter, so each WaitUntil checks its
  // predicate again.
  template <typename Fn>
  void Update(Fn fn) {
    std::lock_guard<std::mutex> lock(mutex);
    fn();
    signal.notify_all();
  }
  template <typename Pred>
  bool WaitUntil(Pred pred) {
    std::unique_lock<std::mutex> lock(mutex);
    return signal.wait_for(lock, std::chrono::seconds(20), pred);
  }
};

class RecordingJob final : public IWorkerJob {
 public:
  explicit RecordingJob(JobRecord* record) : m(record) {}
  void Start(const WorkerSettings&) override {}
  bool HasPendingRetries() const override { return false; }
  void OnSettingsChanged(const WorkerSettings& settings, bool) override {
    m->Update(
        [&] { m->settingsChanges.emplace_back(settings.maxRetrySeconds, settings.maxRetryQueue); });
  }
  void Run(NotifyWorkItem& item) override {
    std::unique_lock<std::mutex> lock(m->mutex);
    // Stays true once any Run sees stopped already set.
    m->ranAfterStop = m->ranAfterStop || m->stopped;
    m->ran.push_back(item.eventTime);
    m->signal.notify_all();
    // The wait releases the mutex, so the test can clear holdRuns; until then the worker stays
    // inside this item.
    m->signal.wait(lock, [this] { return !m->holdRuns; });
    // The throw comes after recording, so a failing item still counts in ran.
    if (m->throwOnRun) throw std::runtime_error("boom");
  }
  void RetryPass() override {}
  void Stop() override {
    m->Update([&] { m->stopped = true; });
  }
  JobRecord* m;
};

std::shared_ptr<NotifyWorkItem> Item(int64_t number) {
  auto item = std::make_shared<NotifyWorkItem>(kWorkItemNotification);
  item->eventTime = number;
  return item;
}

class NotifyManagerTest : public ::testing::Test {
 protected:
  NotifyManagerTest()
      : m_manager(m_host.callback(), m_env,
                  [this] { return std::make_unique<RecordingJob>(&m_job); }) {}
  ~NotifyManagerTest() override {
    // A failed ASSERT can return with the worker still running; a joinable std::thread destroyed
    // without a join terminates the process.
    if (m_worker.joinable()) StopWorker();
  }

  void StopWorker() {
    m_manager.Stop();
    m_worker.join();
  }

  testsupport::FakeHost m_host;
  JobRecord m_job;
  platform::ManualEnv m_env;
  // Declared after the host, record and environment it is built from, so those exist when it is
  // constructed.
  NotifyManager m_manager;
  std::thread m_worker;
};

TEST_F(NotifyManagerTest, SoakManyProducersNothingLostNothingAfterStop) {
  constexpr int kThreads = 5;
  constexpr int kPerThread = 2000;
  m_worker = std::thread([this] { m_manager.RunWorker(); });
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([this, t] {
      for (int i = 0; i < kPerThread; ++i) m_manager.QueueWorkItem(Item(t * kPerThread + i), false);
    });
  }
  for (auto& p : producers) p.join();
  // All 10000 items must run before the stop race begins.
  ASSERT_TRUE(m_job.WaitUntil([&] { return m_job.ran.size() == kThreads * kPerThread; }));

  // Late producers race with the stop: whatever the worker took before the
  // stop item runs once, the rest stays queued and never runs.
  std::vector<std::thread> racers;
  for (int t = 0; t < kThreads; ++t) {
    racers.emplace_back([this, t] {
      for (int i = 0; i < 200; ++i) m_manager.QueueWorkItem(Item(100000 + t * 200 + i), false);
    });
  }
  StopWorker();
  for (auto& r : racers) r.join();

  std::set<int64_t> distinct(m_job.ran.begin(), m_job.ran.end());
  EXPECT_EQ(distinct.size(), m_job.ran.size()) << "an item ran twice";
  EXPECT_FALSE(m_job.ranAfterStop);
  // Each queued item either ran or is still counted as queued: 5 × (2000 + 200) = 11000.
  EXPECT_EQ(m_job.ran.size() + m_manager.QueuedCount(),
            static_cast<size_t>(kThreads * (kPerThread + 200)));
}

// The first item's job throws, which ends neither the worker nor its next
// item; retry passes are the fault injection test's.
TEST_F(NotifyManagerTest, NewSettingsReachTheJobBeforeItsNextItemAndFailuresAreLogged) {
  // The first Run records item 1, blocks, and throws once released.
  m_job.holdRuns = m_job.throwOnRun = true;
  m_worker = std::thread([this] { m_manager.RunWorker(); });
  m_manager.QueueWorkItem(Item(1), false);
  ASSERT_TRUE(m_job.WaitUntil([&] { return m_job.ran.size() == 1; }));
  // Published while the worker is held inside item 1; the job must receive these settings exactly
  // once, before item 2 runs.
  m_manager.PublishWorkerSettings(WorkerSettings{60, 2}, true);
  m_manager.QueueWorkItem(Item(2), false);
  m_job.Update([&] { m_job.holdRuns = false; });
  ASSERT_TRUE(m_job.WaitUntil([&] { return m_job.ran.size() == 2; }));
  StopWorker();
  EXPECT_EQ(m_job.settingsChanges, (std::vector<std::pair<int32_t, int32_t>>{{60, 2}}));
  // throwOnRun stays set, so both items fail, and each leaves the same log line at level 75.
  EXPECT_EQ(m_host.LogTexts(75),
            std::vector<std::string>(2, "Notification for profile  failed unexpectedly: boom"));
}

}  // namespace
}  // namespace hx
