#include "alertmod/config/credentials.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "alertmod/util/base64.h"
#include "host/password_service.h"
#include "tests/support/fake_host.h"
#include "tests/support/temp_dir.h"

namespace hx {
namespace {

using core::HostRequest;
using core::kClassCrypto;
using core::kModuleId;
using testsupport::FakeHost;

// Receives the failure texts, joined by "; ".
struct Sink {
  std::string texts;
  ErrorSink fn() {
    return [this](const std::string& text) { texts += (texts.empty() ? "" : "; ") + text; };
  }
};

// A scripted host answer: each request gets the next result; a result of 0
// echoes the input, or returns `output` or `outputLength` when set.
struct Script {
  std::vector<int32_t> results;
  std::string output;
  std::optional<int32_t> outputLength;
};
Script g_script;
size_t g_nextResult = 0;

int32_t Scripted(HostRequest& request) {
  int32_t result = g_script.results.at(g_nextResult++);
  if (result == 0 && !g_script.output.empty()) {
    memcpy(request.data, g_script.output.data(), g_script.output.size());
    request.extValue = static_cast<int32_t>(g_script.output.size());
  }
  if (result == 0 && g_script.outputLength) request.extValue = *g_script.outputLength;
  return result;
}

TEST(CredentialsTest, HostAnswersDecideTheOutcome) {
  const std::string longest((1 << 19) - 5, 'p');  // with the marker, half the largest buffer
  const std::string kEnc = "encryption error: ", kDec = "decyrption error: ";
  const std::string kEncResized = "Resizing encryption buffer: ";
  const std::string kDecResized = "Resizing decryption buffer: ";
  struct Case {
    bool encrypt;
    std::string input;  // the password, or the protected bytes
    std::vector<int32_t> results;
    std::optional<std::string> result;
    std::vector<uint32_t> bufferLengths;
    std::string texts;
    std::string output = "";
    std::optional<int32_t> outputLength = std::nullopt;
  };
  const Case cases[] = {
      // The work buffer is 512 bytes up to an input of 511, then twice the input.
      {true, std::string(506, 'p'), {0}, "mzt58" + std::string(506, 'p'), {512}, ""},
      {true, std::string(507, 'p'), {0}, "mzt58" + std::string(507, 'p'), {1024}, ""},
      {true, longest, {0}, "mzt58" + longest, {1 << 20}, ""},
      {true, longest + "p", {}, {}, {}, kEnc + "input of 524289 bytes is too long"},
      {false, "mzt58pw", {0}, "pw", {512}, ""},
      {true, "pw", {2048, 0}, "mzt58pw", {512, 2048}, kEncResized + "2048"},
      {true,
       "pw",
       {600, 700},
       {},
       {512, 600},
       kEncResized + "600; " + kEncResized + "700; Encryption Failure, reached max attempts"},
      {true, "pw", {-5}, {}, {512}, kEnc + "-5"},
      {false, "mzt58pw", {-5}, {}, {512}, kDec + "-5"},
      {false,
       "mzt58pw",
       {4096, 4096},
       {},
       {512, 4096},
       kDecResized + "4096; " + kDecResized + "4096; Decryption Failure, reached max attempts"},
      {false, "x", {0}, {}, {512}, "decryption failure", "mzt5Xpassword"},
      {false, "x", {0}, {}, {512}, "decryption failure", "mzt"},
      // A host claiming more output than its buffer holds is not believed.
      {true, "pw", {0}, {}, {512}, kEnc + "output length 513 outside the buffer of 512", "", 513},
      {false, "pw", {0}, {}, {512}, kDec + "output length -7 outside the buffer of 512", "", -7},
      // The buffer never shrinks below the input the host is told about.
      {true, "password", {1, 0}, "mzt58password", {512, 13}, kEncResized + "1"},
      {true, "pw", {1 << 30}, {}, {512}, kEnc + "1073741824"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 20) + " " + c.texts);
    FakeHost host;
    host.SetHandler(kClassCrypto, &Scripted);
    g_script = {c.results, c.output, c.outputLength};
    g_nextResult = 0;
    Sink sink;
    // Compared without printing: some of the texts are 512 KiB long.
    EXPECT_TRUE((c.encrypt ? ProtectPassword(c.input, kModuleId, host.callback(), sink.fn())
                           : UnprotectPassword(c.input, kModuleId, host.callback(), sink.fn())) ==
                c.result);
    EXPECT_EQ(sink.texts, c.texts);
    const std::string hostInput = (c.encrypt ? "mzt58" : "") + c.input;
    std::vector<uint32_t> lengths;
    for (const auto& request : host.Requests().OfClass(kClassCrypto)) {
      lengths.push_back(request.length);
      EXPECT_EQ(request.code, c.encrypt ? 0x01000002u : 0x01000400u);
      EXPECT_EQ(request.requester, kModuleId);
      EXPECT_EQ(request.extValue, static_cast<int32_t>(hostInput.size()));
      EXPECT_TRUE(request.bytes == hostInput + std::string(request.length - hostInput.size(), 0));
    }
    EXPECT_EQ(lengths, c.bufferLengths);
  }
  Sink sink;
  EXPECT_FALSE(ProtectPassword("p", kModuleId, nullptr, sink.fn()));
  EXPECT_EQ(sink.texts, "encryption error: no host");
  EXPECT_FALSE(UnprotectPassword("x", kModuleId, nullptr, ErrorSink()));
}

// The reference host's AES service behind the fake host's callback.
class RealCipherTest : public ::testing::Test {
 protected:
  void Use(refhost::PasswordService& service) {
    m_host.SetHandler(kClassCrypto,
                      [&service](HostRequest& request) { return service.Handle(request); });
  }
  std::optional<std::string> Protect(const std::string& password) {
    return ProtectPassword(password, kModuleId, m_host.callback(), m_sink.fn());
  }
  std::optional<std::string> Unprotect(const std::string& bytes) {
    return UnprotectPassword(bytes, kModuleId, m_host.callback(), m_sink.fn());
  }

  testsupport::TempDir m_dir;
  refhost::PasswordService m_service{m_dir.File("hostkey.bin")};
  FakeHost m_host;
  Sink m_sink;
};

TEST_F(RealCipherTest, RoundTripsThroughBase64) {
  Use(m_service);
  const std::string passwords[] = {"", "p\xC3\xA4ss w\xC3\xB6rd", std::string(480, 'x'),
                                   std::string(2000, 'y'), std::string("nul\0inside", 10)};
  for (const std::string& password : passwords) {
    std::optional<std::string> sealed = Protect(password);
    ASSERT_TRUE(sealed) << password.size();
    EXPECT_EQ(sealed->size(), 5 + password.size() + 28);
    EXPECT_EQ(sealed->find("mzt58"), std::string::npos);
    EXPECT_EQ(Unprotect(Base64Decode(Base64Encode(*sealed))), password) << password.size();
  }
  // Only the 480-byte password needed a second, larger buffer (513 bytes).
  EXPECT_EQ(m_sink.texts, "Resizing encryption buffer: 513");
  struct stat info {};
  ASSERT_EQ(stat(m_dir.File("hostkey.bin").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 32);
}

TEST_F(RealCipherTest, RefusesOtherKeysAndDamage) {
  Use(m_service);
  std::optional<std::string> sealed = Protect("secret");
  ASSERT_TRUE(sealed);
  // The key file is kept: a new service with it still opens the password.
  refhost::PasswordService again(m_dir.File("hostkey.bin"));
  Use(again);
  EXPECT_EQ(Unprotect(*sealed), "secret");

  refhost::PasswordService other(m_dir.File("otherkey.bin"));
  std::string damaged = *sealed;
  damaged[20] ^= 1;
  struct Case {
    refhost::PasswordService* service;
    std::string bytes;
  };
  const Case cases[] = {
      {&other, *sealed}, {&again, damaged}, {&again, sealed->substr(0, 27)}, {&again, ""}};
  for (const Case& c : cases) {
    Use(*c.service);
    m_sink.texts.clear();
    EXPECT_FALSE(Unprotect(c.bytes));
    EXPECT_EQ(m_sink.texts, "decyrption error: -4");
  }
}

TEST_F(RealCipherTest, ServiceRefusesMalformedRequests) {
  std::vector<char> buffer(64, 'a');
  struct Case {
    uint32_t code;
    uint32_t extSize;
    int32_t inputLength;
    bool withData;
    int32_t result;
  };
  const int32_t kBad = refhost::PasswordService::kBadRequest;
  const Case cases[] = {{0x01000002, 151, 5, true, kBad},  {0x01000002, 152, 65, true, kBad},
                        {0x01000002, 152, -1, true, kBad}, {0x01000002, 152, 5, false, kBad},
                        {0x01000003, 152, 5, true, kBad},  {0x01000002, 152, 40, true, 68}};
  for (const Case& c : cases) {
    HostRequest request = core::MakeHostRequest(kModuleId, kClassCrypto, c.code);
    request.length = static_cast<uint32_t>(buffer.size());
    request.data = c.withData ? buffer.data() : nullptr;
    request.extSize = c.extSize;
    request.extVersion = 1;
    request.extValue = c.inputLength;
    EXPECT_EQ(m_service.Handle(request), c.result);
  }
}

}  // namespace
}  // namespace hx
