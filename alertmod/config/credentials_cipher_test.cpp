// Password protection through the reference host's real cipher (AES-256-GCM
// with a key file), behind the fake host's callback.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "alertmod/config/credentials.h"
#include "alertmod/util/base64.h"
#include "host/password_service.h"
#include "tests/support/fake_host.h"
#include "tests/support/temp_dir.h"

namespace hx {
namespace {

// The reference host's AES service behind the fake host's callback.
class RealCipherTest : public ::testing::Test {
 protected:
  // Every crypto request from the fake host goes to this fixture's own service until a test calls
  // Use with another one.
  RealCipherTest() { Use(m_service); }
  void Use(refhost::PasswordService& service) {
    // The handler holds the service by reference, so that service must outlive every later Protect
    // or Unprotect call.
    m_host.SetHandler(core::kClassCrypto,
                      [&service](core::HostRequest& request) { return service.Handle(request); });
  }
  std::optional<std::string> Protect(const std::string& password) {
    return ProtectPassword(password, core::kModuleId, m_host.callback(), m_sink);
  }
  std::optional<std::string> Unprotect(const std::string& bytes) {
    return UnprotectPassword(bytes, core::kModuleId, m_host.callback(), m_sink);
  }

  testsupport::TempDir m_dir;
  // m_dir is declared first so that it exists before this service's key file is named inside it.
  refhost::PasswordService m_service{m_dir.File("hostkey.bin")};
  testsupport::FakeHost m_host;
  // The failure texts; each case expects at most one.
  std::string m_texts;
  ErrorSink m_sink = [this](const std::string& text) { m_texts += text; };
};

TEST_F(RealCipherTest, RoundTripsThroughBase64) {
  const std::string passwords[] = {"", "p\xC3\xA4ss w\xC3\xB6rd", std::string(480, 'x'),
                                   std::string(2000, 'y'), std::string("nul\0inside", 10)};
  for (const std::string& password : passwords) {
    std::optional<std::string> sealed = Protect(password);
    ASSERT_TRUE(sealed) << password.size();
    // The sealed form is the 5-byte marker, the password, and 28 more bytes from the cipher;
    // "secret" (6 bytes) gives 39.
    EXPECT_EQ(sealed->size(), 5 + password.size() + 28);
    EXPECT_EQ(Unprotect(Base64Decode(Base64Encode(*sealed))), password) << password.size();
  }
  // Only the 480-byte password needed a second, larger buffer (513 bytes).
  EXPECT_EQ(m_texts, "Resizing encryption buffer: 513");
  struct stat info {};
  ASSERT_EQ(stat(m_dir.File("hostkey.bin").c_str(), &info), 0);
  // The key file holds 32 bytes, one AES-256 key, readable and writable by its owner only.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 32);
}

TEST_F(RealCipherTest, RefusesOtherKeysAndDamage) {
  std::optional<std::string> sealed = Protect("secret");
  ASSERT_TRUE(sealed);

  refhost::PasswordService other(m_dir.File("otherkey.bin"));
  std::string damaged = *sealed;
  damaged[20] ^= 1;
  const std::pair<refhost::PasswordService*, std::string> cases[] = {
      {&other, *sealed},
      {&m_service, damaged},
      {&m_service, sealed->substr(0, 27)},
      {&m_service, ""}};
  for (const auto& [service, bytes] : cases) {
    Use(*service);
    // Cleared so that each case checks only its own failure text.
    m_texts.clear();
    EXPECT_FALSE(Unprotect(bytes));
    EXPECT_EQ(m_texts, "decyrption error: -4");
  }
}

}  // namespace
}  // namespace hx
