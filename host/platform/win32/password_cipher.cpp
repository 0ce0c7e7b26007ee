#include "host/platform/password_cipher.h"

#include <windows.h>
// bcrypt.h and sddl.h need windows.h before them.
#include <bcrypt.h>
#include <sddl.h>

#include <vector>

namespace refhost::platform {
namespace {

constexpr NTSTATUS kStatusAuthTagMismatch = static_cast<NTSTATUS>(0xC000A002L);

bool Succeeded(NTSTATUS status) {
  return status >= 0;
}

// An AES-256 key in GCM mode; empty when CNG refused it.
class GcmKey {
 public:
  explicit GcmKey(const unsigned char* key) {
    static const wchar_t kMode[] = BCRYPT_CHAIN_MODE_GCM;
    if (!Succeeded(BCryptOpenAlgorithmProvider(&m_algorithm, BCRYPT_AES_ALGORITHM, nullptr, 0))) {
      m_algorithm = nullptr;
      return;
    }
    if (!Succeeded(BCryptSetProperty(m_algorithm, BCRYPT_CHAINING_MODE,
                                     reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(kMode)),
                                     sizeof(kMode), 0)) ||
        !Succeeded(BCryptGenerateSymmetricKey(m_algorithm, &m_key, nullptr, 0,
                                              const_cast<PUCHAR>(key), kCipherKeyBytes, 0))) {
      m_key = nullptr;
    }
  }
  ~GcmKey() {
    if (m_key != nullptr) BCryptDestroyKey(m_key);
    if (m_algorithm != nullptr) BCryptCloseAlgorithmProvider(m_algorithm, 0);
  }
  GcmKey(const GcmKey&) = delete;
  GcmKey& operator=(const GcmKey&) = delete;

  BCRYPT_KEY_HANDLE get() const { return m_key; }

 private:
  BCRYPT_ALG_HANDLE m_algorithm = nullptr;
  BCRYPT_KEY_HANDLE m_key = nullptr;
};

BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO ModeInfo(const unsigned char* nonce, unsigned char* tag) {
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
  BCRYPT_INIT_AUTH_MODE_INFO(info);
  info.pbNonce = const_cast<PUCHAR>(nonce);
  info.cbNonce = kCipherNonceBytes;
  info.pbTag = tag;
  info.cbTag = kCipherTagBytes;
  return info;
}

// An access list that lets the calling user alone at the file, in SDDL.
std::string OwnerOnlyDescriptor() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::string();
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> user(size);
  char* sid = nullptr;
  if (size > 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size)) {
    ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid);
  }
  CloseHandle(token);
  if (sid == nullptr) return std::string();
  std::string descriptor = std::string("D:P(A;;FA;;;") + sid + ")";
  LocalFree(sid);
  return descriptor;
}

}  // namespace

bool RandomBytes(unsigned char* out, size_t count) {
  return Succeeded(
      BCryptGenRandom(nullptr, out, static_cast<ULONG>(count), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

bool SealAesGcm(const unsigned char* key, const unsigned char* nonce, const unsigned char* plain,
                size_t length, unsigned char* cipherText, unsigned char* tag) {
  GcmKey gcm(key);
  if (gcm.get() == nullptr) return false;
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info = ModeInfo(nonce, tag);
  ULONG written = 0;
  return Succeeded(BCryptEncrypt(gcm.get(), const_cast<PUCHAR>(plain), static_cast<ULONG>(length),
                                 &info, nullptr, 0, cipherText, static_cast<ULONG>(length),
                                 &written, 0)) &&
         written == length;
}

OpenResult OpenAesGcm(const unsigned char* key, const unsigned char* nonce,
                      const unsigned char* cipherText, size_t length, const unsigned char* tag,
                      unsigned char* plain) {
  GcmKey gcm(key);
  if (gcm.get() == nullptr) return OpenResult::kFailure;
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info = ModeInfo(nonce, const_cast<unsigned char*>(tag));
  ULONG written = 0;
  const NTSTATUS status =
      BCryptDecrypt(gcm.get(), const_cast<PUCHAR>(cipherText), static_cast<ULONG>(length), &info,
                    nullptr, 0, plain, static_cast<ULONG>(length), &written, 0);
  if (status == kStatusAuthTagMismatch) return OpenResult::kNotAuthentic;
  return Succeeded(status) && written == length ? OpenResult::kOpened : OpenResult::kFailure;
}

bool CreatePrivateFile(const std::string& path, const unsigned char* bytes, size_t length) {
  const std::string descriptor = OwnerOnlyDescriptor();
  PSECURITY_DESCRIPTOR security = nullptr;
  if (descriptor.empty() || !ConvertStringSecurityDescriptorToSecurityDescriptorA(
                                descriptor.c_str(), SDDL_REVISION_1, &security, nullptr)) {
    return false;
  }
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), security, FALSE};
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  LocalFree(security);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(file, bytes, static_cast<DWORD>(length), &written, nullptr) &&
            written == length && FlushFileBuffers(file);
  CloseHandle(file);
  if (!ok) DeleteFileA(path.c_str());
  return ok;
}

}  // namespace refhost::platform
