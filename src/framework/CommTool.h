#pragma once
// A readable hex form of byte arrays for the game code's logs and tools: "01-AB-FF".
//
//   std::string text = REVudid::CommTool::PrintBytesToString(message);
//   platform::Bytes back = REVudid::CommTool::PrintStringToBytes(text);
//
// Stateless; safe from any thread.
#include <string>
#include <string_view>

#include "platform/Crypto.h"

namespace REVudid {

class CommTool {
 public:
  // Two upper-case hex digits a byte, joined by "-"; "" for no bytes.
  static std::string PrintBytesToString(platform::ByteSpan bytes);
  // Each "-"-separated part read as one hex byte (either case). platform::FormatError for an
  // empty text, an empty part or a part that is not hex; std::out_of_range above 0xFF.
  static platform::Bytes PrintStringToBytes(std::string_view str);
};

}  // namespace REVudid
