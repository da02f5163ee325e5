/*
 * Checks the dashed hex text form of bytes in both directions. Text that is not hex raises
 * FormatError, while a hex part too large for a byte raises out_of_range.
 */
#include "framework/CommTool.h"

#include <gtest/gtest.h>

#include <string>

namespace REVudid {
namespace {

using platform::Bytes;

TEST(CommToolTest, BytesAndTextRoundTrip) {
  const std::pair<Bytes, std::string> cases[] = {
      {{0x01, 0xAB, 0xFF}, "01-AB-FF"},
      {{0x00}, "00"},
      {{0x0A, 0x10, 0x7F, 0x80}, "0A-10-7F-80"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(CommTool::PrintBytesToString(bytes), text);
    EXPECT_EQ(CommTool::PrintStringToBytes(text), bytes) << text;
  }
  // The round trip stops here: empty text does not read back as no bytes but throws.
  EXPECT_EQ(CommTool::PrintBytesToString({}), "");
}

TEST(CommToolTest, PartsAreHexBytesOfAnyCaseAndWidth) {
  // The value counts, not the width: "000ff" is 255 and fits.
  EXPECT_EQ(CommTool::PrintStringToBytes("a-0b-fF-000ff"), (Bytes{0x0A, 0x0B, 0xFF, 0xFF}));
}

TEST(CommToolTest, MalformedTextThrows) {
  for (const char* bad : {"", "01--02", "01-", "-01", "0G", "01-AB-F F", "+1"})
    EXPECT_THROW(CommTool::PrintStringToBytes(bad), platform::FormatError) << '"' << bad << '"';
  for (const char* big : {"100", "01-FFFFFFFFFFFFFFFFFF"})
    EXPECT_THROW(CommTool::PrintStringToBytes(big), std::out_of_range) << big;
}

}  // namespace
}  // namespace REVudid
