/*
 * Checks little-endian reads at given offsets and the limits of the ranges they accept. A range
 * that does not lie wholly inside the array must throw, even when offset plus length would
 * overflow an int.
 */
#include "framework/BinaryTool.h"

#include <gtest/gtest.h>

#include <climits>

namespace REVudid {
namespace {

using platform::Bytes;

TEST(BinaryToolTest, ReadsLittleEndian) {
  const Bytes b{0x00, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0x00, 0x80};
  EXPECT_EQ(BinaryTool::ReadUInt16(b, 1), 0x1234);
  EXPECT_EQ(BinaryTool::ReadUInt16(b, 3), 0xFFFF);
  EXPECT_EQ(BinaryTool::ReadInt32(b, 3), -1);
  EXPECT_EQ(BinaryTool::ReadInt32(b, 7), 0x12345678);
  // Offset 11 is the last that fits, as 11 + 4 is the array's size of 15.
  EXPECT_EQ(BinaryTool::ReadInt32(b, 11), INT32_MIN);
  EXPECT_EQ(BinaryTool::ReadBytes(b, 1, 2), (Bytes{0x34, 0x12}));
  EXPECT_EQ(BinaryTool::ReadBytes(b, 0, static_cast<int>(b.size())), b);
  // An empty range may start right at the end. One step further, as with {9, 0} on 8 bytes below,
  // throws.
  EXPECT_EQ(BinaryTool::ReadBytes(b, static_cast<int>(b.size()), 0), Bytes{});
}

TEST(BinaryToolTest, RangesOutsideTheArrayThrow) {
  const Bytes b(8);
  struct Case {
    int offset;
    int length;
  };
  for (const Case& c : {Case{-1, 1}, Case{0, -1}, Case{0, 9}, Case{7, 2}, Case{9, 0}, Case{INT_MAX, INT_MAX},
                        Case{INT_MIN, 4}}) {
    EXPECT_THROW(BinaryTool::ReadBytes(b, c.offset, c.length), std::out_of_range)
        << c.offset << "," << c.length;
  }
  for (int offset : {-1, 7, INT_MAX})
    EXPECT_THROW(BinaryTool::ReadUInt16(b, offset), std::out_of_range) << offset;
  // On 8 bytes, offset 5 would need 9. INT_MAX - 1 plus 4 does not fit an int.
  for (int offset : {-1, 5, INT_MAX - 1})
    EXPECT_THROW(BinaryTool::ReadInt32(b, offset), std::out_of_range) << offset;
  EXPECT_THROW(BinaryTool::ReadUInt16({}, 0), std::out_of_range);
}

}  // namespace
}  // namespace REVudid
