// The baseline of the mail composition benchmark: OpenSSL's EVP_EncodeBlock
// on the attachment's bytes (the ceiling: base64 alone, in memory). Before it
// runs, the composed attachment is checked against OpenSSL's encoding, line
// by line, so that the benchmark measures a correct composition.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/mail_compose.h"

namespace mailbench {
namespace {

constexpr size_t kLineBytes = 57;

std::string ReferenceEncoding(const std::string& bytes) {
  std::string text;
  std::vector<unsigned char> line(EVP_ENCODE_LENGTH(kLineBytes));
  for (size_t offset = 0; offset < bytes.size(); offset += kLineBytes) {
    size_t piece = std::min(kLineBytes, bytes.size() - offset);
    int length =
        EVP_EncodeBlock(line.data(), reinterpret_cast<const unsigned char*>(bytes.data()) + offset,
                        static_cast<int>(piece));
    text.append(reinterpret_cast<const char*>(line.data()), length);
    if (piece % 3 == 0) text += "\r\n";
  }
  return text;
}

bool ComposesTheReferenceEncoding() {
  Workspace workspace;
  hx::MailFile mail;
  return workspace.ok() && Compose(mail) &&
         EncodedAttachment(testsupport::ReadFile(mail.path)) == ReferenceEncoding(Attachment());
}

void BM_EvpEncodeBlockBaseline(benchmark::State& state) {
  if (!ComposesTheReferenceEncoding()) {
    state.SkipWithError("the composed attachment differs from the reference encoding");
    return;
  }
  const std::string& bytes = Attachment();
  std::vector<unsigned char> out(EVP_ENCODE_LENGTH(bytes.size()));
  for (auto _ : state) {
    int length = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                 static_cast<int>(bytes.size()));
    benchmark::DoNotOptimize(length);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kAttachmentBytes));
}
BENCHMARK(BM_EvpEncodeBlockBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mailbench
