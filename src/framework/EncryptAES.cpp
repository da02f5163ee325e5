/*
 * Keeps two process-wide AES encryptors and offers one-off AES calls that take their key as text.
 * For the session encryptor, GetDiffieHellmanKey stores a private key and returns the public one,
 * SetKey combines the stored key with the peer's answer, and the one-argument AESEncrypt then uses
 * the result. AES2SetKey and AES2Encrypt do the same job with a text key and no agreement. The
 * one-off forms touch none of this shared state.
 */
#include "framework/EncryptAES.h"

#include <algorithm>
#include <string>

#include "core/Debugger.h"
#include "core/UtilDebugger.h"
#include "platform/TestReset.h"

namespace REVudid {

// A friend of EncryptAES, so that the registered reset can reach its private static members.
struct EncryptAESReset {
  static void Reset() {
    EncryptAES::m_privateKey.reset();
    EncryptAES::m_ICTEncryptor.reset();
    EncryptAES::_ictEncryptor2.reset();
  }
};

namespace {

[[maybe_unused]] const bool kReset = platform::TestReset::Register(&EncryptAESReset::Reset);

bool Empty(const std::optional<std::string_view>& text) {
  return !text || text->empty();
}

void RefuseKey(std::string_view key, std::string_view why) {
  Util::Debugger::LogError("AES Key Error! ->" + std::string(key) + " (" + std::string(why) + ")");
}

}  // namespace

std::string EncryptAES::GetDiffieHellmanKey() {
  const DiffieHellman::Key k = DiffieHellman::CreateRandomPrivateKey();
  // A second call before SetKey drops the first private key, so a peer's answer to the earlier
  // public key would give a different secret. A session encryptor already in use stays until
  // SetKey succeeds.
  m_privateKey = k;
  return platform::Base64Encode(DiffieHellman::GetPublicKey(k));
}

void EncryptAES::SetKey(std::optional<std::string_view> key) {
  if (Empty(key)) {
    Util::Debugger::LogError("AES Key Error! ->" + std::string(key.value_or("")));
    return;
  }
  // Every check comes before the first change, so a refused key leaves the private key waiting
  // and the old session encryptor in use. A key that is no Base64 throws from here.
  const platform::Bytes peer = platform::Base64Decode(*key);
  if (peer.size() != static_cast<size_t>(DiffieHellman::KeySize)) return RefuseKey(*key, "not 32 bytes");
  if (!m_privateKey) return RefuseKey(*key, "no private key waiting, call GetDiffieHellmanKey first");
  DiffieHellman::Key shared;
  try {
    shared = DiffieHellman::GetSharedSecret(*m_privateKey, peer);
  } catch (const platform::CryptoError&) {
    return RefuseKey(*key, "low-order key, the shared secret would be all zero");
  }
  // Catches an all-zero secret that was returned rather than thrown, with the same refusal as
  // above.
  if (std::all_of(shared.begin(), shared.end(), [](uint8_t b) { return b == 0; }))
    return RefuseKey(*key, "low-order key, the shared secret would be all zero");

  // Sixteen bytes select AES-128. The encryptor is built before the private key is dropped, so a
  // throw here leaves both members as they were.
  auto encryptor = std::make_unique<platform::AesEcbEncryptor>(platform::ByteSpan(shared).first(16));
  m_privateKey.reset();
  m_ICTEncryptor = std::move(encryptor);
}

// Padding adds at least one byte, so 20 bytes of data become 32, and 16 bytes become 32 too.
std::optional<platform::Bytes> EncryptAES::AESEncrypt(platform::ByteSpan data) {
  if (data.empty() || !m_ICTEncryptor) {
    Util::Debugger::LogError("Encrypt Parameter Error");
    return std::nullopt;
  }
  return m_ICTEncryptor->Encrypt(data);
}

std::optional<std::string> EncryptAES::AESEncrypt(std::optional<std::string_view> data,
                                                  std::optional<std::string_view> key) {
  if (Empty(data) || Empty(key)) return std::nullopt;
  // The cipher bytes are Base64-encoded to make them text: "hello" pads to 16 bytes and returns as
  // 24 characters.
  return platform::Base64Encode(platform::AesEcbEncrypt(platform::AsBytes(*data), platform::AsBytes(*key)));
}

std::optional<platform::Bytes> EncryptAES::AESDecrypt(platform::ByteSpan data,
                                                      std::optional<std::string_view> key) {
  if (data.empty() || Empty(key)) {
    Util::Debugger::LogError("Encrypt Parameter Error");
    return std::nullopt;
  }
  return platform::AesEcbDecrypt(data, platform::AsBytes(*key));
}

std::optional<std::string> EncryptAES::AESDecrypt(std::optional<std::string_view> data,
                                                  std::optional<std::string_view> key) {
  if (Empty(data) || Empty(key)) return std::nullopt;
  // Undoes the text form of AESEncrypt in reverse order: Base64 first, then AES.
  const platform::Bytes plain =
      platform::AesEcbDecrypt(platform::Base64Decode(*data), platform::AsBytes(*key));
  // Built from the byte range, so zero bytes inside the text are kept.
  return std::string(plain.begin(), plain.end());
}

void EncryptAES::AES2SetKey(std::optional<std::string_view> key) {
  if (Empty(key)) return;
  // Built before the old one goes, so a key-size error keeps the old encryptor.
  auto encryptor = std::make_unique<platform::AesEcbEncryptor>(platform::AsBytes(*key));
  _ictEncryptor2 = std::move(encryptor);
}

std::optional<platform::Bytes> EncryptAES::AES2Encrypt(platform::ByteSpan data) {
  if (data.empty() || !_ictEncryptor2) {
    AppEntry::Debugger::LogError("Encrypt Parameter Error:data is null.");
    return std::nullopt;
  }
  return _ictEncryptor2->Encrypt(data);
}

}  // namespace REVudid
