#pragma once
// DES in CBC mode with PKCS#7 padding for the game code's data, the same scheme as the DES layer
// of the version lists: key and IV are both the bytes of an 8-character secret key.
//
//   platform::Bytes sealed = REVudid::EncryptDES::Encrypt(platform::AsBytes("hello"), secretKey);
//
// Every failure reaches the caller as the platform's error: platform::KeySizeError for a key
// that is not 8 bytes, platform::PaddingError for damaged data. Stateless; safe from any thread.
#include <string_view>

#include "platform/Crypto.h"

namespace REVudid {

class EncryptDES {
 public:
  static platform::Bytes Encrypt(platform::ByteSpan bytes, std::string_view secretKey);
  static platform::Bytes Decrypt(platform::ByteSpan bytes, std::string_view secretKey);
};

}  // namespace REVudid
