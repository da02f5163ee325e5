#pragma once
// AES for the game code's network messages and data: the session encryptor, keyed by an X25519
// agreement with the game's server; one-off AES with a text key; and a second encryptor keyed by a
// text. All ECB mode with PKCS#7 padding. The launcher itself calls none of it.
//
//   std::string mine = REVudid::EncryptAES::GetDiffieHellmanKey();   // send to the server
//   REVudid::EncryptAES::SetKey(serversKey);                          // its Base64 public key
//   std::optional<platform::Bytes> sealed = REVudid::EncryptAES::AESEncrypt(message);
//
// Absent arguments: a text parameter takes std::nullopt for an absent text, which every operation
// treats as the empty text; "none" results are empty optionals.
// No locks: the private key and the encryptors are process-wide, so calls that share one of them
// are not made at the same time from several threads.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/DiffieHellman.h"
#include "platform/Crypto.h"

namespace REVudid {

class EncryptAES {
 public:
  // Makes a new private key (replacing one still waiting) and returns the Base64 text of its
  // public key: 44 characters, the last one "=".
  static std::string GetDiffieHellmanKey();
  // Takes the peer's Base64 public key and makes the session encryptor from the first 16 bytes of
  // the shared secret; the private key is used up. Text that is no Base64 raises
  // platform::FormatError; a key that is empty, not 32 bytes, of low order (all-zero secret) or
  // that comes with no private key waiting is logged and changes nothing.
  static void SetKey(std::optional<std::string_view> key);
  // The session encryption of the whole of `data`; none (logged) for no data or no session.
  static std::optional<platform::Bytes> AESEncrypt(platform::ByteSpan data);

  // One-off AES with the UTF-8 bytes of `key` (16, 24 or 32 bytes, else platform::KeySizeError).
  // None for empty data or key. The decrypting forms raise platform::PaddingError (wrong key,
  // damaged data) and platform::FormatError (text that is no Base64). Each call stands alone; the
  // keyed contexts behind them are kept per thread (platform::AesEcbEncrypt), so these are safe
  // from any thread.
  static std::optional<std::string> AESEncrypt(std::optional<std::string_view> data,
                                               std::optional<std::string_view> key);
  static std::optional<platform::Bytes> AESDecrypt(platform::ByteSpan data,
                                                   std::optional<std::string_view> key);
  // The decrypted bytes as text, as they are (the data was a UTF-8 text when it was encrypted).
  static std::optional<std::string> AESDecrypt(std::optional<std::string_view> data,
                                               std::optional<std::string_view> key);

  // The second encryptor. An empty key changes nothing; a key of a size AES does not take raises
  // platform::KeySizeError and keeps the previous encryptor.
  static void AES2SetKey(std::optional<std::string_view> key);
  // None (logged through AppEntry::Debugger) for no data or no second encryptor.
  static std::optional<platform::Bytes> AES2Encrypt(platform::ByteSpan data);

 private:
  friend struct EncryptAESReset;

  // Waiting for the peer's public key; used by one SetKey.
  static inline std::optional<DiffieHellman::Key> m_privateKey;
  // Owned here, replaced by the next SetKey / AES2SetKey. The holders are never destroyed: they
  // live as long as the process, and at exit OpenSSL may already be cleaned up.
  static inline std::unique_ptr<platform::AesEcbEncryptor>& m_ICTEncryptor =
      *new std::unique_ptr<platform::AesEcbEncryptor>;
  static inline std::unique_ptr<platform::AesEcbEncryptor>& _ictEncryptor2 =
      *new std::unique_ptr<platform::AesEcbEncryptor>;
};

}  // namespace REVudid
