#pragma once
// CRC-16/CCITT-FALSE (polynomial 0x1021, start 0xFFFF, not reflected, no final XOR) and the
// two-byte trailer of the messages the game code exchanges with the game's server, plus a hex
// text reader. The trailer is big-endian; a received message's CRC covers everything before it,
// a sent message's only the bytes from index 4 (its first four bytes are outside).
//
//   REVudid::CRCUtil::AddCRCCode2SendMsg(message);     // fills message[len-2], message[len-1]
//   bool intact = REVudid::CRCUtil::CheckReceiveMsgCRC(received);
//
// Stateless but for the read-only table; safe from any thread.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/Crypto.h"

namespace REVudid {

class CRCUtil {
 public:
  static constexpr uint16_t Polynomial = 0x1021;
  // Entry i: the CRC of the single byte i from start value 0, most significant bit first.
  static const std::array<uint16_t, 256> TableCRC16;

  // 0xFFFF for no bytes.
  static uint16_t GenerateCRC16Code(platform::ByteSpan bytes);
  static bool CheckCRC16Code(platform::ByteSpan bytesData, uint16_t crcCode);
  // False for fewer than 3 bytes; else whether the last two bytes hold the CRC of the rest.
  static bool CheckReceiveMsgCRC(platform::ByteSpan bytesReceive);
  // For 8 bytes or more writes the CRC of bytes 4 .. len-3 into the last two and returns true;
  // shorter arrays stay unchanged and give false.
  static bool AddCRCCode2SendMsg(std::span<uint8_t> bytesSend);
  // Length / 2 bytes, each from two hex digits (either case); a last odd character is ignored.
  // platform::FormatError for a pair that is not hex.
  static platform::Bytes HexToBytes(std::string_view input);
};

}  // namespace REVudid
