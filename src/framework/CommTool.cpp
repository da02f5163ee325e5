/*
 * Converts bytes to dash-joined hex text and back; the reader cuts the text at each dash and
 * passes every piece through one helper that validates it.
 */
#include "framework/CommTool.h"

#include <stdexcept>

#include "platform/Ascii.h"

namespace REVudid {
namespace {

uint8_t ParseByte(std::string_view part) {
  if (part.empty()) throw platform::FormatError("PrintStringToBytes: empty part");
  unsigned value = 0;
  // Digits after the value has passed 0xFF are still checked, so "100G" raises the format error,
  // while "1FF" reaches 511 and fails the range check below.
  for (const char c : part) {
    const int d = platform::HexDigitValue(c);
    if (d < 0) throw platform::FormatError("PrintStringToBytes: \"" + std::string(part) + "\" is not hex");
    // Leading zeros are fine; stop growing once it is too big so a long part cannot wrap.
    value = value > 0xFF ? value : value * 16 + static_cast<unsigned>(d);
  }
  if (value > 0xFF)
    throw std::out_of_range("PrintStringToBytes: \"" + std::string(part) + "\" is above 0xFF");
  return static_cast<uint8_t>(value);
}

}  // namespace

std::string CommTool::PrintBytesToString(platform::ByteSpan bytes) {
  std::string out;
  out.reserve(bytes.size() * 3);
  for (const uint8_t b : bytes) {
    if (!out.empty()) out += '-';
    platform::AppendUpperHex(out, b);
  }
  return out;
}

platform::Bytes CommTool::PrintStringToBytes(std::string_view str) {
  if (str.empty()) throw platform::FormatError("PrintStringToBytes: empty text");
  platform::Bytes out;
  size_t start = 0;
  while (true) {
    const size_t dash = str.find('-', start);
    // With no dash left the count is npos and substr takes the rest. After a trailing dash, as in
    // "01-", start equals the length, so the part is empty and ParseByte throws.
    out.push_back(ParseByte(str.substr(start, dash == std::string_view::npos ? dash : dash - start)));
    if (dash == std::string_view::npos) return out;
    start = dash + 1;
  }
}

}  // namespace REVudid
