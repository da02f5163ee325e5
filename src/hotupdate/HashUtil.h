#pragma once
// SHA-1 digests as lower-case hex, of a stream, a text (its UTF-8 bytes) or bytes. Offered to the
// game code; the launcher does not call it.
//
//   std::string id = HashUtil::Get("some text");   // 40 hex digits
//
// Safe from any thread (no state).
#include <istream>
#include <string>
#include <string_view>

#include "platform/Crypto.h"

namespace DezezOvuridIrived {

class HashUtil {
 public:
  // From the stream's position to its end; a file stream is closed afterwards. Throws
  // std::runtime_error when the stream cannot be read.
  static std::string Get(std::istream& stream);
  static std::string Get(std::string_view text);
  static std::string Get(platform::ByteSpan bytes);
  // Two lower-case hex digits a byte; "" for no bytes.
  static std::string ToHexString(platform::ByteSpan bytes);
};

}  // namespace DezezOvuridIrived
