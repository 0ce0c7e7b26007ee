// What the password service needs of the system: AES-256-GCM with a 12-byte
// nonce, a 16-byte tag and no associated data (the same bytes on every
// system), random bytes, and a private file for the key. Thread-safe.
#ifndef ALERTMOD_HOST_PLATFORM_PASSWORD_CIPHER_H_
#define ALERTMOD_HOST_PLATFORM_PASSWORD_CIPHER_H_

#include <cstddef>
#include <string>

namespace refhost::platform {

constexpr size_t kCipherKeyBytes = 32;
constexpr size_t kCipherNonceBytes = 12;
constexpr size_t kCipherTagBytes = 16;

// Fills `out` from the system's cryptographic generator.
bool RandomBytes(unsigned char* out, size_t count);

// Encrypts `length` bytes of `plain` into as many of `cipherText` and writes
// the tag. The buffers must not overlap.
bool SealAesGcm(const unsigned char* key, const unsigned char* nonce, const unsigned char* plain,
                size_t length, unsigned char* cipherText, unsigned char* tag);

enum class OpenResult { kOpened, kNotAuthentic, kFailure };

// Decrypts `length` bytes of `cipherText` into as many of `plain` when the
// tag matches. After kNotAuthentic `plain` may hold unchecked bytes.
OpenResult OpenAesGcm(const unsigned char* key, const unsigned char* nonce,
                      const unsigned char* cipherText, size_t length, const unsigned char* tag,
                      unsigned char* plain);

// Creates `path` with `length` bytes, for its owner alone (mode 0600, or an
// access list with the owner alone), and flushes it to the disk. False when
// the file exists already or cannot be written; a failed write leaves no file.
bool CreatePrivateFile(const std::string& path, const unsigned char* bytes, size_t length);

}  // namespace refhost::platform

#endif  // ALERTMOD_HOST_PLATFORM_PASSWORD_CIPHER_H_
