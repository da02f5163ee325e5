/*
 * Each read first has Range check the bounds and cut out exactly the bytes it needs, so the code
 * that assembles the value can index them without further tests.
 */
#include "framework/BinaryTool.h"

#include <stdexcept>

#include "platform/Format.h"

namespace REVudid {
namespace {

// In 64 bits, so a large offset plus a length cannot wrap into the array.
platform::ByteSpan Range(platform::ByteSpan bytes, int offset, int length, const char* op) {
  const int64_t end = int64_t{offset} + int64_t{length};
  if (offset < 0 || length < 0 || end > static_cast<int64_t>(bytes.size()))
    throw std::out_of_range(platform::Format(
        "BinaryTool.{0}: offset {1} and length {2} are outside {3} bytes", op, offset, length, bytes.size()));
  return bytes.subspan(static_cast<size_t>(offset), static_cast<size_t>(length));
}

}  // namespace

uint16_t BinaryTool::ReadUInt16(platform::ByteSpan bytes, int offset) {
  const platform::ByteSpan b = Range(bytes, offset, 2, "ReadUInt16");
  // The low byte comes first: 0x34, 0x12 reads as 0x1234.
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}

int32_t BinaryTool::ReadInt32(platform::ByteSpan bytes, int offset) {
  const platform::ByteSpan b = Range(bytes, offset, 4, "ReadInt32");
  // Widened to unsigned before shifting, so a top byte of 0x80 or more does not shift into the
  // sign bit of an int.
  return static_cast<int32_t>(uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 |
                              uint32_t{b[3]} << 24);
}

// Returns a copy that outlives the input. Length 0 is allowed, even at an offset equal to the
// size.
platform::Bytes BinaryTool::ReadBytes(platform::ByteSpan bytes, int offset, int length) {
  const platform::ByteSpan b = Range(bytes, offset, length, "ReadBytes");
  return platform::Bytes(b.begin(), b.end());
}

}  // namespace REVudid
