/*
 * Checks the CRC-16 against known values and a bitwise reference, then the two message helpers
 * that use it and the hex reader. Both helpers keep the CRC in the last two bytes, high byte
 * first, but cover different ranges: a received message is covered from its first byte, a sent one
 * only after its first four.
 */
#include "framework/CRCUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace REVudid {
namespace {

using platform::AsBytes;
using platform::Bytes;

// Bit by bit, to check the table-driven form against.
uint16_t BitwiseCrc(platform::ByteSpan bytes) {
  uint16_t crc = 0xFFFF;
  for (uint8_t b : bytes) {
    // The byte enters at the top of the register, so its highest bit is handled first.
    crc ^= static_cast<uint16_t>(b << 8);
    for (int i = 0; i < 8; ++i)
      crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

TEST(CRCUtilTest, IsCrc16CcittFalse) {
  EXPECT_EQ(CRCUtil::GenerateCRC16Code(AsBytes("123456789")), 0x29B1);
  EXPECT_EQ(CRCUtil::GenerateCRC16Code({}), 0xFFFF);
  EXPECT_EQ(CRCUtil::GenerateCRC16Code(AsBytes("A")), 0xB915);
  // Entry 1 starts as 0x0100. Seven shifts make it 0x8000, and the eighth pushes that bit out and
  // leaves the polynomial.
  EXPECT_EQ(CRCUtil::TableCRC16[1], 0x1021);
  Bytes all(256 * 3);
  // As 7 is odd, each block of 256 holds every byte value once, and i / 256 shifts the order from
  // block to block.
  for (size_t i = 0; i < all.size(); ++i)
    all[i] = static_cast<uint8_t>(i * 7 + i / 256);
  EXPECT_EQ(CRCUtil::GenerateCRC16Code(all), BitwiseCrc(all));
  EXPECT_TRUE(CRCUtil::CheckCRC16Code(AsBytes("123456789"), 0x29B1));
  EXPECT_FALSE(CRCUtil::CheckCRC16Code(AsBytes("123456789"), 0xB129));
}

TEST(CRCUtilTest, ReceivedTrailerCoversEverythingBeforeIt) {
  // Two bytes FF FF would be the CRC of nothing: still too short to be a message.
  EXPECT_FALSE(CRCUtil::CheckReceiveMsgCRC(Bytes{0xFF, 0xFF}));
  EXPECT_FALSE(CRCUtil::CheckReceiveMsgCRC(Bytes{}));

  const uint16_t crcOfA = 0xB915;
  EXPECT_TRUE(CRCUtil::CheckReceiveMsgCRC(Bytes{'A', 0xB9, 0x15}));
  EXPECT_FALSE(CRCUtil::CheckReceiveMsgCRC(Bytes{'A', 0x15, 0xB9}));  // the trailer is big-endian
  EXPECT_FALSE(CRCUtil::CheckReceiveMsgCRC(Bytes{'B', crcOfA >> 8, crcOfA & 0xFF}));

  Bytes message{'1', '2', '3', '4', '5', '6', '7', '8', '9', 0x29, 0xB1};
  EXPECT_TRUE(CRCUtil::CheckReceiveMsgCRC(message));
  message[0] ^= 1;  // the first byte is covered too
  EXPECT_FALSE(CRCUtil::CheckReceiveMsgCRC(message));
}

TEST(CRCUtilTest, SentTrailerCoversFromTheFifthByteToTheThirdLast) {
  Bytes seven{1, 2, 3, 4, 5, 6, 7};
  // Four head bytes and two trailer bytes leave one byte to cover, which is refused, and the
  // message stays as it was. Eight bytes are enough.
  EXPECT_FALSE(CRCUtil::AddCRCCode2SendMsg(seven));
  EXPECT_EQ(seven, (Bytes{1, 2, 3, 4, 5, 6, 7}));

  Bytes eight{1, 2, 3, 4, 0x41, 0x42, 0, 0};
  ASSERT_TRUE(CRCUtil::AddCRCCode2SendMsg(eight));
  const uint16_t crc = CRCUtil::GenerateCRC16Code(AsBytes("AB"));
  EXPECT_EQ(eight,
            (Bytes{1, 2, 3, 4, 0x41, 0x42, static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)}));

  // Another head and other old trailer bytes give the same CRC, so neither is part of the covered
  // range.
  Bytes otherHead{9, 9, 9, 9, 0x41, 0x42, 0xEE, 0xEE};
  ASSERT_TRUE(CRCUtil::AddCRCCode2SendMsg(otherHead));
  EXPECT_EQ(otherHead[6], eight[6]);
  EXPECT_EQ(otherHead[7], eight[7]);

  Bytes longer{0, 0, 0, 0, '1', '2', '3', '4', '5', '6', '7', '8', '9', 0, 0};
  ASSERT_TRUE(CRCUtil::AddCRCCode2SendMsg(longer));
  EXPECT_EQ(longer[13], 0x29);
  EXPECT_EQ(longer[14], 0xB1);
}

TEST(CRCUtilTest, HexToBytesReadsPairsAndIgnoresAnOddLastCharacter) {
  // The "z" in "12z" has no partner and is never looked at, whereas "0g" below is a full pair and
  // throws.
  const std::pair<std::string, Bytes> cases[] = {
      {"", {}}, {"0aFf", {0x0A, 0xFF}}, {"12345", {0x12, 0x34}}, {"12z", {0x12}}, {"7", {}},
  };
  for (const auto& [text, bytes] : cases)
    EXPECT_EQ(CRCUtil::HexToBytes(text), bytes) << text;
  for (const char* bad : {"0g", "zz00", "00 1", "-1", "0x"})
    EXPECT_THROW(CRCUtil::HexToBytes(bad), platform::FormatError) << bad;
}

}  // namespace
}  // namespace REVudid
