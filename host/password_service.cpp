/*
 * Serves encrypt and decrypt requests against a key that is loaded or created on the first
 * request. Handle checks the request header and bounds, and EnsureKey obtains the key under a
 * mutex. Encrypt or Decrypt then rewrites the request buffer in place and reports the output
 * length through extValue.
 */
#include "host/password_service.h"

#include <cstring>
#include <fstream>
#include <vector>

#include "host/platform/password_cipher.h"

namespace refhost {
namespace {

// The service's own sizes must match the cipher's, because they fix the byte offsets of the
// record.
static_assert(PasswordService::kNonceBytes == platform::kCipherNonceBytes &&
                  PasswordService::kTagBytes == platform::kCipherTagBytes,
              "the record layout is the cipher's");

bool ReadKeyFile(const std::string& path, std::array<unsigned char, 32>& key) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.read(reinterpret_cast<char*>(key.data()), static_cast<std::streamsize>(key.size()));
  // A key file shorter or longer than 32 bytes is refused, not truncated or padded.
  return static_cast<size_t>(in.gcount()) == key.size() &&
         in.peek() == std::ifstream::traits_type::eof();
}

// Creates the key file with a fresh key; false when it exists already (made
// by another process meanwhile) or cannot be written.
bool CreateKeyFile(const std::string& path, std::array<unsigned char, 32>& key) {
  return platform::RandomBytes(key.data(), key.size()) &&
         platform::CreatePrivateFile(path, key.data(), key.size());
}

}  // namespace

PasswordService::PasswordService(std::string keyPath) : m_keyPath(std::move(keyPath)) {}

bool PasswordService::EnsureKey() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_haveKey) {
    // The second read covers a key file that another process created
    // between our read and our exclusive create.
    m_haveKey = ReadKeyFile(m_keyPath, m_key) || CreateKeyFile(m_keyPath, m_key) ||
                ReadKeyFile(m_keyPath, m_key);
  }
  return m_haveKey;
}

int32_t PasswordService::Handle(hx::core::HostRequest& request) {
  if (request.extSize != hx::core::kRequestExtSize ||
      request.extVersion != hx::core::kRequestExtVersion || request.data == nullptr ||
      request.extValue < 0 || static_cast<uint32_t>(request.extValue) > request.length) {
    return kBadRequest;
  }
  if (request.code != hx::core::kCodeEncrypt && request.code != hx::core::kCodeDecrypt) {
    return kBadRequest;
  }
  if (!EnsureKey()) return kKeyUnavailable;
  uint32_t inputLength = static_cast<uint32_t>(request.extValue);
  return request.code == hx::core::kCodeEncrypt ? Encrypt(request, inputLength)
                                                : Decrypt(request, inputLength);
}

int32_t PasswordService::Encrypt(hx::core::HostRequest& request, uint32_t inputLength) {
  // Widened to 64 bits so an input near the 32-bit limit cannot wrap; 20 input bytes need 20 + 12
  // + 16 = 48.
  const uint64_t needed = uint64_t{inputLength} + kNonceBytes + kTagBytes;
  // A positive answer is the size the caller must supply.
  if (needed > request.length) return static_cast<int32_t>(needed);
  auto* buffer = static_cast<unsigned char*>(request.data);
  // The input is copied out because the nonce and ciphertext overwrite the start of the same
  // buffer, and the cipher needs buffers that do not overlap.
  std::vector<unsigned char> input(buffer, buffer + inputLength);
  unsigned char* nonce = buffer;
  unsigned char* cipherText = buffer + kNonceBytes;
  if (!platform::RandomBytes(nonce, kNonceBytes) ||
      !platform::SealAesGcm(m_key.data(), nonce, input.data(), inputLength, cipherText,
                            cipherText + inputLength)) {
    return kCipherFailure;
  }
  request.extValue = static_cast<int32_t>(needed);
  return 0;
}

int32_t PasswordService::Decrypt(hx::core::HostRequest& request, uint32_t inputLength) {
  if (inputLength < kNonceBytes + kTagBytes) return kNotAuthentic;
  auto* buffer = static_cast<unsigned char*>(request.data);
  std::vector<unsigned char> input(buffer, buffer + inputLength);
  // A 48-byte record yields 48 - 12 - 16 = 20 plain bytes, written back from offset 0.
  const uint32_t plainLength = inputLength - kNonceBytes - kTagBytes;
  const unsigned char* tag = input.data() + kNonceBytes + plainLength;
  const platform::OpenResult result = platform::OpenAesGcm(
      m_key.data(), input.data(), input.data() + kNonceBytes, plainLength, tag, buffer);
  // kFailure means the cipher could not run; only a tag mismatch clears the buffer.
  if (result == platform::OpenResult::kFailure) return kCipherFailure;
  if (result == platform::OpenResult::kNotAuthentic) {
    // Nothing of a refused decryption stays in the caller's buffer.
    memset(buffer, 0, inputLength);
    return kNotAuthentic;
  }
  request.extValue = static_cast<int32_t>(plainLength);
  return 0;
}

}  // namespace refhost
