#include "host/process_service.h"

#include <cstring>
#include <thread>

#include "host/platform/child_process.h"

namespace refhost {

namespace core = hx::core;

namespace {

constexpr size_t kMaxPayloadBytes = core::kProcessMessageMaxBytes - core::kProcessHeaderBytes;

// The words of a start payload: optional texts (by flag), then the program
// and its arguments. Empty when there is no program.
std::vector<std::string> ParseStartCommand(uint32_t flags, const char* payload, size_t length) {
  std::vector<std::string> words;
  size_t begin = 0;
  for (size_t i = 0; i <= length; ++i) {
    if (i == length || payload[i] == '\0') {
      words.emplace_back(payload + begin, i - begin);
      begin = i + 1;
    }
  }
  size_t skipped = ((flags & core::kProcessFlagFirstText) ? 1 : 0) +
                   ((flags & core::kProcessFlagSecondText) ? 1 : 0);
  if (words.size() <= skipped || words[skipped].empty()) return {};
  return std::vector<std::string>(words.begin() + skipped, words.end());
}

}  // namespace

struct ProcessService::Run {
  explicit Run(uint32_t runId) : id(runId) {}

  const uint32_t id;
  // Null when the program could not be started.
  std::unique_ptr<platform::ChildProcess> child;
  int32_t spawnError = 0;
  std::thread thread;
  std::atomic<bool> done{false};
};

ProcessService::ProcessService(std::string transferTool, DeliverFn deliver)
    : m_transferTool(std::move(transferTool)), m_deliver(std::move(deliver)) {}

ProcessService::~ProcessService() {
  Stop();
}

int32_t ProcessService::Handle(core::HostRequest& request) {
  if (request.data == nullptr || request.length < core::kProcessHeaderBytes ||
      request.length > core::kProcessMessageMaxBytes) {
    return -1;
  }
  core::ProcessMessageHeader header;
  memcpy(&header, request.data, sizeof(header));
  if (header.length != request.length) return -1;
  const char* payload = static_cast<const char*>(request.data) + core::kProcessHeaderBytes;
  size_t payloadLength = request.length - core::kProcessHeaderBytes;
  if (header.type == core::kProcessStart) {
    return Start(header.id, header.value, payload, payloadLength);
  }
  if (header.type == core::kProcessInput) {
    return Input(header.id, payload, payloadLength, request.length < core::kProcessMessageMaxBytes);
  }
  return -1;
}

int32_t ProcessService::Start(uint32_t id, uint32_t flags, const char* payload, size_t length) {
  ReapFinishedRuns();
  std::vector<std::string> arguments = ParseStartCommand(flags, payload, length);
  if (arguments.empty()) return -1;
  if (arguments[0] == kTransferToolName) arguments[0] = m_transferTool;

  MutexLock lock(m_mutex);
  if (m_stopping.load() || m_running.count(id) != 0) return -1;
  auto run = std::make_shared<Run>(id);
  run->child = platform::ChildProcess::Start(arguments, &run->spawnError);
  if (run->child) m_running[id] = run;
  m_runs.push_back(run);
  run->thread = std::thread([this, run] { Pump(run); });
  return 0;
}

int32_t ProcessService::Input(uint32_t id, const char* payload, size_t length, bool last) {
  std::shared_ptr<Run> run;
  {
    MutexLock lock(m_mutex);
    auto found = m_running.find(id);
    if (found == m_running.end()) return 0;
    run = found->second;
  }
  run->child->Write(payload, length, last);
  return 0;
}

void ProcessService::Pump(const std::shared_ptr<Run>& run) {
  if (!run->child) {
    Finish(run, core::kProcessFailed, run->spawnError);
    return;
  }
  Deliver(run->id, core::kProcessRunning, run->child->Id(), nullptr, 0);
  const int32_t exitValue = run->child->Pump(
      kMaxPayloadBytes, [&](platform::ChildProcess::Stream stream, const char* data, size_t n) {
        const uint32_t type = stream == platform::ChildProcess::Stream::kOutput
                                  ? core::kProcessOutput
                                  : core::kProcessErrorOutput;
        Deliver(run->id, type, 0, data, n);
      });
  Finish(run, core::kProcessExited, exitValue);
}

void ProcessService::Finish(const std::shared_ptr<Run>& run, uint32_t type, int32_t value) {
  {
    // Forgotten before the module hears of the end, so that the id is free
    // again when the module reuses it.
    MutexLock lock(m_mutex);
    auto found = m_running.find(run->id);
    if (found != m_running.end() && found->second == run) m_running.erase(found);
  }
  Deliver(run->id, type, value, nullptr, 0);
  run->done.store(true);
}

void ProcessService::Deliver(uint32_t id, uint32_t type, int32_t value, const char* payload,
                             size_t length) {
  if (m_stopping.load()) return;
  std::vector<char> message(core::kProcessHeaderBytes + length);
  const core::ProcessMessageHeader header{static_cast<uint32_t>(message.size()), id, type,
                                          static_cast<uint32_t>(value)};
  memcpy(message.data(), &header, sizeof(header));
  if (length > 0) memcpy(message.data() + core::kProcessHeaderBytes, payload, length);
  m_deliver(message.data(), static_cast<uint32_t>(message.size()));
}

void ProcessService::ReapFinishedRuns() {
  std::vector<std::shared_ptr<Run>> finished;
  {
    MutexLock lock(m_mutex);
    for (auto it = m_runs.begin(); it != m_runs.end();) {
      if ((*it)->done.load()) {
        finished.push_back(*it);
        it = m_runs.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& run : finished) run->thread.join();
}

void ProcessService::Stop() {
  std::vector<std::shared_ptr<Run>> runs;
  {
    MutexLock lock(m_mutex);
    m_stopping.store(true);
    for (auto& entry : m_running) entry.second->child->Kill();
    runs.swap(m_runs);
  }
  for (auto& run : runs) {
    if (run->thread.joinable()) run->thread.join();
  }
  m_stopping.store(false);
}

size_t ProcessService::ActiveRuns() {
  ReapFinishedRuns();
  MutexLock lock(m_mutex);
  return m_runs.size();
}

}  // namespace refhost
