// Composition of a message with one 10 MiB attachment. Reports bytes of
// attachment per second of the benchmark thread's CPU time (file system work
// in the kernel included), which stays comparable on a busy machine; the wall
// time is printed beside it. Built for Linux and Windows; on Linux the
// program also holds its baseline (mail_compose_baseline.cpp).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "alertmod/mail/notify_file_stream.h"
#include "alertmod/platform/testing/manual_env.h"
#include "bench/mail_compose.h"

namespace mailbench {

namespace {

constexpr int64_t kComposedAt = 1767225600;

std::string AttachmentBytes() {
  std::string bytes(kAttachmentBytes, '\0');
  uint32_t state = 7;
  for (char& b : bytes) {
    state = state * 1664525u + 1013904223u;
    b = static_cast<char>(state >> 24);
  }
  return bytes;
}

hx::NotifyWorkItem Notification() {
  hx::NotifyWorkItem item(hx::kWorkItemNotification);
  item.profile.from = "desk@example.com";
  item.profile.to = {"ops@example.com"};
  item.profile.subject = "Motion";
  item.profile.body = "Motion was detected.";
  return item;
}

}  // namespace

const std::string& Attachment() {
  static const std::string bytes = AttachmentBytes();
  return bytes;
}

Workspace::Workspace() {
  m_ok = std::filesystem::create_directory("data") &&
         testsupport::WriteFile("data/Lobby.jpg", Attachment());
}

bool Compose(hx::MailFile& mail) {
  static const hx::NotifyWorkItem item = Notification();
  static const std::vector<hx::MailAttachment> attachments = {{true, "data/Lobby.jpg", ""}};
  hx::NotifyFileStreamImpl stream(nullptr, *hx::platform::SystemEnvForTests());
  return hx::ComposeMailFile(item, attachments, 0, 1, 0, kComposedAt, stream, mail);
}

std::string EncodedAttachment(const std::string& message) {
  const std::string header = "filename=\"Lobby.jpg\"\r\n\r\n";
  const std::string trailer = "\r\n--" + std::string(hx::kMailBoundary) + "--\r\n";
  const size_t begin = message.find(header);
  if (begin == std::string::npos || message.size() < begin + header.size() + trailer.size()) {
    return "";
  }
  const size_t start = begin + header.size();
  return message.substr(start, message.size() - trailer.size() - start);
}

namespace {

void BM_ComposeMailFile(benchmark::State& state) {
  Workspace workspace;
  hx::MailFile mail;
  if (!workspace.ok() || !Compose(mail)) {
    state.SkipWithError("cannot compose");
    return;
  }
  for (auto _ : state) {
    // Every message file is new, as in the notification job, which removes
    // it after delivery: rewriting one file in place would measure the file
    // system's flush on truncation instead of composition.
    state.PauseTiming();
    std::error_code ignored;
    std::filesystem::remove(mail.path, ignored);
    state.ResumeTiming();
    bool ok = Compose(mail);
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kAttachmentBytes));
}
BENCHMARK(BM_ComposeMailFile)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mailbench
