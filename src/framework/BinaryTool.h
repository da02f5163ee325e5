#pragma once
// Little-endian reads from byte arrays, for the game code's message parsing.
//
//   uint16_t id = REVudid::BinaryTool::ReadUInt16(message, 0);
//
// An offset or length outside the array (negative ones included) raises std::out_of_range.
// Stateless; safe from any thread.
#include <cstdint>

#include "platform/Crypto.h"

namespace REVudid {

class BinaryTool {
 public:
  static uint16_t ReadUInt16(platform::ByteSpan bytes, int offset);
  // Two's complement: four bytes 0xFF read as -1.
  static int32_t ReadInt32(platform::ByteSpan bytes, int offset);
  static platform::Bytes ReadBytes(platform::ByteSpan bytes, int offset, int length);
};

}  // namespace REVudid
