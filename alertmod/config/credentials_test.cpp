#include "alertmod/config/credentials.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/fake_host.h"

namespace hx {
namespace {

using core::HostRequest;
using core::kClassCrypto;
using core::kModuleId;

TEST(CredentialsTest, HostAnswersDecideTheOutcome) {
  std::string texts;  // the failure texts, joined by "; "
  const ErrorSink sink = [&texts](const std::string& text) {
    texts += (texts.empty() ? "" : "; ") + text;
  };
  const std::string tooLong((1 << 19) - 4, 'p');  // with the marker, over half the largest buffer
  const std::string kEnc = "encryption error: ", kDec = "decyrption error: ";
  const std::string kEncMore = "Resizing encryption buffer: ";
  const std::string kEncMax = "Encryption Failure, reached max attempts";
  struct Case {
    bool encrypt;
    std::string input;  // the password, or the protected bytes
    std::vector<int32_t> results;
    std::optional<std::string> result;
    std::vector<uint32_t> bufferLengths;
    std::string texts;
    // The host's answer to each request is the next of `results`; on 0 it
    // echoes the input, or returns `output` or `outputLength` when set.
    std::string output = "";
    std::optional<int32_t> outputLength = std::nullopt;
  };
  const Case cases[] = {
      // The work buffer is 512 bytes up to an input of 511, then twice the input.
      {true, std::string(506, 'p'), {0}, "mzt58" + std::string(506, 'p'), {512}, ""},
      {true, std::string(507, 'p'), {0}, "mzt58" + std::string(507, 'p'), {1024}, ""},
      {true, tooLong, {}, {}, {}, kEnc + "input of 524289 bytes is too long"},
      {false, "mzt58pw", {0}, "pw", {512}, ""},
      {true, "pw", {600, 700}, {}, {512, 600}, kEncMore + "600; " + kEncMore + "700; " + kEncMax},
      {true, "pw", {-5}, {}, {512}, kEnc + "-5"},
      {false, "x", {0}, {}, {512}, "decryption failure", "mzt5Xpassword"},
      // A host claiming more output than its buffer holds is not believed.
      {true, "pw", {0}, {}, {512}, kEnc + "output length 513 outside the buffer of 512", "", 513},
      {false, "pw", {0}, {}, {512}, kDec + "output length -7 outside the buffer of 512", "", -7},
      // The buffer never shrinks below the input the host is told about.
      {true, "password", {1, 0}, "mzt58password", {512, 13}, kEncMore + "1"},
      {true, "pw", {1 << 30}, {}, {512}, kEnc + "1073741824"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 20) + " " + c.texts);
    testsupport::FakeHost host;
    size_t next = 0;
    host.SetHandler(kClassCrypto, [&](HostRequest& request) {
      const int32_t result = c.results.at(next++);
      if (result == 0 && !c.output.empty()) {
        memcpy(request.data, c.output.data(), c.output.size());
        request.extValue = static_cast<int32_t>(c.output.size());
      }
      if (result == 0 && c.outputLength) request.extValue = *c.outputLength;
      return result;
    });
    texts.clear();
    // Compared without printing: some of the texts are 512 KiB long.
    EXPECT_TRUE((c.encrypt
                     ? ProtectPassword(c.input, kModuleId, host.callback(), sink)
                     : UnprotectPassword(c.input, kModuleId, host.callback(), sink)) == c.result);
    EXPECT_EQ(texts, c.texts);
    // The input reaches the host as the echoed results show; the real
    // cipher test shows the request codes.
    std::vector<uint32_t> lengths;
    for (const auto& request : host.OfClass(kClassCrypto)) {
      lengths.push_back(request.length);
    }
    EXPECT_EQ(lengths, c.bufferLengths);
  }
}

}  // namespace
}  // namespace hx
