/*
 * Implements the cipher interface with OpenSSL: AES-256-GCM through an EVP context freed on every
 * path, random bytes from RAND_bytes, and the key file through open, write and fsync.
 */
#include "host/platform/password_cipher.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <memory>

namespace refhost::platform {
namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext NewContext() {
  return CipherContext(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
}

}  // namespace

bool RandomBytes(unsigned char* out, size_t count) {
  return RAND_bytes(out, static_cast<int>(count)) == 1;
}

bool SealAesGcm(const unsigned char* key, const unsigned char* nonce, const unsigned char* plain,
                size_t length, unsigned char* cipherText, unsigned char* tag) {
  CipherContext context = NewContext();
  int written = 0;
  int finalLength = 0;
  // The tag can only be read after the final step; the chain stops at the first call that fails.
  return context && EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key, nonce) &&
         EVP_EncryptUpdate(context.get(), cipherText, &written, plain, static_cast<int>(length)) &&
         EVP_EncryptFinal_ex(context.get(), cipherText + written, &finalLength) &&
         EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kCipherTagBytes, tag);
}

OpenResult OpenAesGcm(const unsigned char* key, const unsigned char* nonce,
                      const unsigned char* cipherText, size_t length, const unsigned char* tag,
                      unsigned char* plain) {
  CipherContext context = NewContext();
  int written = 0;
  int finalLength = 0;
  // The expected tag is set before the final step, which is where OpenSSL checks it.
  bool ok =
      context && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key, nonce) &&
      EVP_DecryptUpdate(context.get(), plain, &written, cipherText, static_cast<int>(length)) &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kCipherTagBytes,
                          const_cast<unsigned char*>(tag));
  if (!ok) return OpenResult::kFailure;
  // Plaintext from the update step is already in plain when this check fails.
  if (EVP_DecryptFinal_ex(context.get(), plain + written, &finalLength) <= 0) {
    return OpenResult::kNotAuthentic;
  }
  return OpenResult::kOpened;
}

bool CreatePrivateFile(const std::string& path, const unsigned char* bytes, size_t length) {
  // O_EXCL makes the create fail if the file exists, so two processes cannot both write a key.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool written = write(fd, bytes, length) == static_cast<ssize_t>(length) && fsync(fd) == 0;
  close(fd);
  // A partial key file is removed so that a later read does not accept it.
  if (!written) unlink(path.c_str());
  return written;
}

}  // namespace refhost::platform
