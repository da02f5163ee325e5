#include "framework/CRCUtil.h"

#include <string>

#include "platform/Ascii.h"

namespace REVudid {
namespace {

constexpr std::array<uint16_t, 256> BuildTable() {
  std::array<uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    // Bits shifted above the low 16 stay in the wider variable until the final cast drops them;
    // the test looks at bit 15 alone.
    unsigned crc = i << 8;
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x8000) ? (crc << 1) ^ CRCUtil::Polynomial : crc << 1;
    table[i] = static_cast<uint16_t>(crc);
  }
  return table;
}

}  // namespace

// Constant-initialised, so it exists before any caller (the table-driven form, one lookup a byte).
constinit const std::array<uint16_t, 256> CRCUtil::TableCRC16 = BuildTable();

uint16_t CRCUtil::GenerateCRC16Code(platform::ByteSpan bytes) {
  // The start value is also the result for empty input.
  uint16_t crc = 0xFFFF;
  for (const uint8_t b : bytes)
    crc = static_cast<uint16_t>((crc << 8) ^ TableCRC16[(crc >> 8) ^ b]);
  return crc;
}

bool CRCUtil::CheckCRC16Code(platform::ByteSpan bytesData, uint16_t crcCode) {
  return crcCode == GenerateCRC16Code(bytesData);
}

bool CRCUtil::CheckReceiveMsgCRC(platform::ByteSpan bytesReceive) {
  // Two trailer bytes plus at least one byte of data.
  if (bytesReceive.size() < 3) return false;
  const size_t n = bytesReceive.size();
  const uint16_t trailer = static_cast<uint16_t>((bytesReceive[n - 2] << 8) | bytesReceive[n - 1]);
  return CheckCRC16Code(bytesReceive.first(n - 2), trailer);
}

bool CRCUtil::AddCRCCode2SendMsg(std::span<uint8_t> bytesSend) {
  if (bytesSend.size() < 8) return false;
  const size_t n = bytesSend.size();
  // Skips the first four bytes and the trailer: in a 10-byte message the CRC covers bytes 4 to 7
  // and lands in 8 and 9.
  const uint16_t crc = GenerateCRC16Code(platform::ByteSpan(bytesSend).subspan(4, n - 6));
  bytesSend[n - 2] = static_cast<uint8_t>(crc >> 8);
  bytesSend[n - 1] = static_cast<uint8_t>(crc & 0xFF);
  return true;
}

platform::Bytes CRCUtil::HexToBytes(std::string_view input) {
  platform::Bytes out(input.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    const int hi = platform::HexDigitValue(input[2 * i]);
    const int lo = platform::HexDigitValue(input[2 * i + 1]);
    if (hi < 0 || lo < 0)
      throw platform::FormatError("HexToBytes: \"" + std::string(input.substr(2 * i, 2)) + "\" at " +
                                  std::to_string(2 * i) + " is not hex");
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return out;
}

}  // namespace REVudid
