#pragma once
// Cryptographic primitives over OpenSSL 3: MD5 and SHA-1 digests (streaming), DES-CBC and
// AES-ECB with PKCS#7 padding, Base64, secure random bytes and X25519. The hot update hashes
// and decrypts with them; the framework library builds its ciphers on them.
//
//   platform::Md5 md5;  md5.Update(data, n);  std::string hex = platform::ToHexLower(md5.Final());
//   platform::AesEcbEncryptor aes(key16);      Bytes out = aes.Encrypt(message);   // reusable
//
// Failures of the primitives are thrown as the error types below, for callers that let the
// platform's errors reach their own callers. Safe from any thread: no shared state but the
// one-time provider load, the AES ciphers fetched once, and the random test seam.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

using Bytes = std::vector<uint8_t>;
using ByteSpan = std::span<const uint8_t>;

inline ByteSpan AsBytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Base of the primitives' failures.
class CryptoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// A key of a length the cipher does not take.
class KeySizeError : public CryptoError {
 public:
  using CryptoError::CryptoError;
};
// Ciphertext whose padding is broken (wrong key, damaged data) or whose length is no multiple of
// the block.
class PaddingError : public CryptoError {
 public:
  using CryptoError::CryptoError;
};
// Text that is not in the expected format (Base64, hex).
class FormatError : public CryptoError {
 public:
  using CryptoError::CryptoError;
};

// Lower-case hex, two digits a byte, most significant nibble first.
std::string ToHexLower(ByteSpan bytes);

class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;
  void Update(const void* data, size_t size);
  void Update(ByteSpan bytes) { Update(bytes.data(), bytes.size()); }
  // The digest; the object then starts over for the next input (as do Sha1's).
  std::array<uint8_t, 16> Final();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class Sha1 {
 public:
  Sha1();
  ~Sha1();
  Sha1(const Sha1&) = delete;
  Sha1& operator=(const Sha1&) = delete;
  void Update(const void* data, size_t size);
  void Update(ByteSpan bytes) { Update(bytes.data(), bytes.size()); }
  std::array<uint8_t, 20> Final();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// DES in CBC mode with PKCS#7 padding; key and IV must be 8 bytes (KeySizeError otherwise).
Bytes DesCbcEncrypt(ByteSpan data, ByteSpan key, ByteSpan iv);
Bytes DesCbcDecrypt(ByteSpan data, ByteSpan key, ByteSpan iv);  // PaddingError on bad data

// AES in ECB mode with PKCS#7 padding, made once per key and reused for every message.
// The key must be 16, 24 or 32 bytes (KeySizeError otherwise).
class AesEcbEncryptor {
 public:
  explicit AesEcbEncryptor(ByteSpan key);
  ~AesEcbEncryptor();
  AesEcbEncryptor(const AesEcbEncryptor&) = delete;
  AesEcbEncryptor& operator=(const AesEcbEncryptor&) = delete;
  // The whole input as one final block sequence: its length rounded up to the next multiple
  // of 16 (a full padding block when it already is one). One cipher context serves every
  // call, so one thread at a time per encryptor.
  Bytes Encrypt(ByteSpan data) const;
  // The same into `out`, resized to the sealed length: a caller that seals message after message
  // into one buffer reuses its memory (a new Bytes is zero-filled before it is written, which
  // costs a tenth of the cipher's time on long messages). `data` must not lie inside `out`.
  void Encrypt(ByteSpan data, Bytes& out) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// One-off AES-ECB with PKCS#7 padding; the key must be 16, 24 or 32 bytes (KeySizeError).
// Each thread keeps the keyed contexts of the few keys it used last, so a call with a key seen
// lately sets nothing up; the cache is the thread's own, so these are safe from any thread.
Bytes AesEcbEncrypt(ByteSpan data, ByteSpan key);
Bytes AesEcbDecrypt(ByteSpan data, ByteSpan key);  // KeySizeError, PaddingError

std::string Base64Encode(ByteSpan bytes);
Bytes Base64Decode(std::string_view text);  // FormatError for text that is no Base64

// Fills `out` from the system's cryptographically secure generator.
void RandomBytes(std::span<uint8_t> out);
// Tests only: replaces the generator (an empty function restores it).
void SetRandomSourceForTest(std::function<void(std::span<uint8_t>)> source);

// X25519 (RFC 7748): scalar and u-coordinate are 32 bytes, little-endian; the result too.
// Throws std::invalid_argument for inputs that are not 32 bytes, and CryptoError where the result
// would be all zero (a low-order u: the check RFC 7748 section 6.1 allows, which OpenSSL makes).
std::array<uint8_t, 32> X25519(ByteSpan scalar, ByteSpan u);
// X25519(scalar, 9): the public key of a private key.
std::array<uint8_t, 32> X25519Base(ByteSpan scalar);

}  // namespace platform
