/*
 * Pins the SHA-1 text that HashUtil gives for a string, a byte array and an open file, and its
 * bare hex conversion.
 */
#include "hotupdate/HashUtil.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/Crypto.h"
#include "support/EngineFixture.h"

namespace DezezOvuridIrived {
namespace {

TEST(HashUtilTest, Sha1OfTextBytesAndFileStream) {
  EXPECT_EQ(HashUtil::Get("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(HashUtil::Get(platform::Bytes{}), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(HashUtil::ToHexString({}), "");
  // 0x00 and 0x0f show that each byte must keep its leading zero.
  EXPECT_EQ(HashUtil::ToHexString(platform::Bytes{0x00, 0xab, 0x0f}), "00ab0f");

  testsupport::TempDir dir;
  std::ifstream in(dir.Write("f", "abc"), std::ios::binary);
  EXPECT_EQ(HashUtil::Get(in), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // Get must leave the caller's stream closed.
  EXPECT_FALSE(in.is_open());
}

}  // namespace
}  // namespace DezezOvuridIrived
