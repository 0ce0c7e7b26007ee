// The hooks of the testing build of the module (see module_hooks.h), found
// by name through its one more export, AlertmodTestHook.
#include <tinyxml.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "alertmod/config/xml_document.h"
#include "alertmod/hostsvc/process_service.h"
#include "alertmod/manager/current_manager.h"
#include "alertmod/manager/notify_manager.h"
#include "alertmod/manager/worker_job.h"
#include "alertmod/video/video_email_stream.h"
#include "tests/support/module_hooks.h"

namespace testhooks {
namespace {

// Parses `text` as IOCTL code 2 parses a host document, depth guard
// included, and applies it to the live manager with `Apply`.
template <bool (hx::NotifyManager::*Apply)(const TiXmlDocument&)>
int32_t ApplyDocument(const char* text, uint32_t length) {
  // Reads the live manager on every call rather than holding it, so the hook follows whichever
  // manager the current Load made. The text is copied by `length`, so it needs no terminating NUL.
  // A missing manager, null text or a failed parse gives -1, kept apart from the 0 that `Apply`
  // returns when it rejects the document.
  hx::NotifyManager* manager = hx::CurrentManager();
  TiXmlDocument document;
  if (manager == nullptr || text == nullptr) return -1;
  if (!hx::ParseXmlDocument(std::string(text, length), document)) return -1;
  // Calls the member chosen by the template argument. One template thus serves both document
  // hooks, which differ only in which NotifyManager member they pass.
  return (manager->*Apply)(document) ? 1 : 0;
}

// No profile of a configuration has this id.
constexpr int32_t kMarkerProfileId = INT32_MIN;

// The module's own job, with every item shown to the test first.
class RecordingJob final : public hx::IWorkerJob {
 public:
  // Owns the wrapped job. The recorder and its context are held as raw values, so the caller must
  // keep `context` valid for as long as jobs may run.
  RecordingJob(std::unique_ptr<hx::IWorkerJob> inner, WorkItemRecorderFn recorder, void* context)
      : m_inner(std::move(inner)), m_recorder(recorder), m_context(context) {}

  // The lifecycle calls go straight to the wrapped job, so only Run behaves differently from the
  // module's own job.
  void Start(const hx::WorkerSettings& settings) override { m_inner->Start(settings); }
  bool HasPendingRetries() const override { return m_inner->HasPendingRetries(); }
  void OnSettingsChanged(const hx::WorkerSettings& settings, bool configurationReplaced) override {
    m_inner->OnSettingsChanged(settings, configurationReplaced);
  }
  void Run(hx::NotifyWorkItem& item) override {
    WorkItemRecord record;
    // A marker is recognised only by its profile id. It is reported with every other field left at
    // its default and returns before the wrapped job, so it is never sent.
    record.marker = item.profile.id == kMarkerProfileId;
    if (record.marker) return m_recorder(record, m_context);
    record.profileId = item.profile.id;
    record.preAlarmSeconds = item.profile.preAlarmSeconds;
    record.body = item.profile.body;
    record.eventTime = item.eventTime;
    record.milliseconds = item.milliseconds;
    record.sourceName = item.sourceName;
    record.sourceKey = item.sourceKey;
    record.eventType = item.eventType;
    record.serial = item.serial;
    record.systemName = item.systemName;
    record.eventState = item.eventState;
    // Each video source is snapshotted as it stands before the wrapped job runs. A source without
    // a stream is recorded with hasStream false and zero counts. With a stream, done, frames and
    // GOP count are read from it.
    for (const hx::VideoSource& source : item.videoSources) {
      const hx::CVideoEmailStream* s = source.stream.get();
      record.videoSources.push_back(s == nullptr
                                        ? CapturedVideoRecord{source.name, false, false, 0, 0}
                                        : CapturedVideoRecord{source.name, true, s->Done(),
                                                              s->FrameCount(), s->Gops().size()});
    }
    // The recorder runs before the wrapped job. The test therefore sees each item as the worker
    // received it, even if sending then blocks or changes the item.
    m_recorder(record, m_context);
    m_inner->Run(item);
  }
  void RetryPass() override { m_inner->RetryPass(); }
  void Stop() override { m_inner->Stop(); }

 private:
  std::unique_ptr<hx::IWorkerJob> m_inner;
  WorkItemRecorderFn m_recorder;
  void* m_context;
};

// Builds a notification item whose only set field is the marker id. RecordingJob picks it out only
// after SetWorkItemRecorder has installed its factory.
bool QueueMarker() {
  hx::NotifyManager* manager = hx::CurrentManager();
  if (manager == nullptr) return false;
  auto marker = std::make_shared<hx::NotifyWorkItem>(hx::kWorkItemNotification);
  marker->profile.id = kMarkerProfileId;
  manager->QueueWorkItem(std::move(marker), false);
  return true;
}

// The default factory is built once, here, from the manager's current callback and Env, and is
// captured by value. Every job the new factory makes wraps a fresh default job. A null recorder is
// refused because Run calls it unconditionally.
bool SetWorkItemRecorder(WorkItemRecorderFn recorder, void* context) {
  hx::NotifyManager* manager = hx::CurrentManager();
  if (manager == nullptr || recorder == nullptr) return false;
  hx::WorkerJobFactory inner = hx::DefaultWorkerJobFactory(manager->Callback(), manager->GetEnv());
  manager->SetWorkerJobFactory([inner, recorder, context] {
    return std::make_unique<RecordingJob>(inner(), recorder, context);
  });
  return true;
}

// A worker that lets every item go unsent, for measurements of the host-side
// paths without the cost of mail.
class DroppingJob final : public hx::IWorkerJob {
 public:
  // Every call is empty. HasPendingRetries is always false, so no item is ever held for a retry.
  void Start(const hx::WorkerSettings&) override {}
  bool HasPendingRetries() const override { return false; }
  void OnSettingsChanged(const hx::WorkerSettings&, bool) override {}
  void Run(hx::NotifyWorkItem&) override {}
  void RetryPass() override {}
  void Stop() override {}
};

bool SetWorkerDropsItems() {
  hx::NotifyManager* manager = hx::CurrentManager();
  if (manager == nullptr) return false;
  manager->SetWorkerJobFactory([] { return std::make_unique<DroppingJob>(); });
  return true;
}

// Resets `state` first, so a reused record keeps nothing from an earlier call. This matters for
// bufferedStreams, which StreamIds fills through a pointer. Links are stored as (source key,
// linked stream ID) pairs.
bool GetManagerState(ManagerStateRecord& state) {
  hx::NotifyManager* manager = hx::CurrentManager();
  if (manager == nullptr) return false;
  state = ManagerStateRecord{};
  state.pending = manager->PendingCount();
  state.ready = manager->ReadyCount();
  const hx::WantedVideo& wanted = manager->Wanted();
  state.videoSources.assign(wanted.Sources().begin(), wanted.Sources().end());
  for (const auto& link : wanted.Links()) state.links.emplace_back(link.first, link.second.ID);
  state.unresolvedAnalytics.assign(manager->Aliases().Unresolved().begin(),
                                   manager->Aliases().Unresolved().end());
  manager->Video().StreamIds(&state.bufferedStreams);
  state.serverSerial = manager->Server().serial;
  state.videoBufferMaxBytes = manager->Video().MaxBytes();
  return true;
}

// `ran` is the return value of the module's process client. The exit code, error lines and output
// are whatever that call filled in.
void RunProcess(const std::vector<std::string>& arguments, const std::string& input,
                ProcessRunResult& result) {
  result.ran =
      hx::ipc::RunProcess(arguments, input, result.exitCode, result.errorLines, &result.output);
}

// Erases the function's type for the table. A caller must cast the result back to the exact
// pointer type declared in module_hooks.h.
template <typename Fn>
std::pair<const char*, void*> Hook(const char* name, Fn fn) {
  return {name, reinterpret_cast<void*>(fn)};
}

}  // namespace
}  // namespace testhooks

// extern "C" with default visibility exports the symbol under its plain name, so the host can find
// it by that name.
extern "C" __attribute__((visibility("default"))) void* AlertmodTestHook(const char* name) {
  using namespace testhooks;
  // Built once, on the first call. Both document hooks are instances of one template, differing
  // only in the member pointer.
  static const std::pair<const char*, void*> kHooks[] = {
      Hook("ApplyConfigurationUpdate",
           &ApplyDocument<&hx::NotifyManager::ApplyConfigurationUpdate>),
      Hook("ApplySecondReviewer", &ApplyDocument<&hx::NotifyManager::ApplySecondReviewer>),
      Hook("SetWorkItemRecorder", &SetWorkItemRecorder),
      Hook("QueueMarker", &QueueMarker),
      Hook("GetManagerState", &GetManagerState),
      Hook("SetWorkerDropsItems", &SetWorkerDropsItems),
      Hook("InstallEnv", &hx::InstallEnvForLoad),
      Hook("RunProcess", &RunProcess),
  };
  // A linear search. A null or unknown name matches nothing and falls through to null.
  for (const auto& hook : kHooks) {
    if (name != nullptr && std::strcmp(name, hook.first) == 0) return hook.second;
  }
  return nullptr;
}
