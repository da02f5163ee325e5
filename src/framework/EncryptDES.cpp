/*
 * Passes the secret key's bytes to the platform's DES-CBC calls as both key and IV, so Decrypt
 * needs only the key Encrypt used.
 */
#include "framework/EncryptDES.h"

namespace REVudid {

platform::Bytes EncryptDES::Encrypt(platform::ByteSpan bytes, std::string_view secretKey) {
  const platform::ByteSpan key = platform::AsBytes(secretKey);
  return platform::DesCbcEncrypt(bytes, key, key);
}

platform::Bytes EncryptDES::Decrypt(platform::ByteSpan bytes, std::string_view secretKey) {
  const platform::ByteSpan key = platform::AsBytes(secretKey);
  return platform::DesCbcDecrypt(bytes, key, key);
}

}  // namespace REVudid
