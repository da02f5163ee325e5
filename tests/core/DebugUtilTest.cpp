/*
 * Checks that vectors are joined as "{x,y,z}," groups with each float in short form, 4.5f as 4.5
 * and 100 as 100, and that an empty list gives an empty string.
 */
#include "core/DebugUtil.h"

#include <gtest/gtest.h>

#include "platform/TestReset.h"

namespace AppEntry {
namespace {

class DebugUtilTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::TestReset::ResetAll(); }
};

TEST_F(DebugUtilTest, JoinsVectorsInShortFloatFormWithTheTrailingComma) {
  EXPECT_EQ(DebugUtil::ToJoinString({{1, 2, 3}, {4.5f, 0, 0}}), "{1,2,3},{4.5,0,0},");
  // The shared builder starts over at each call.
  EXPECT_EQ(DebugUtil::ToJoinString({{0.1f, -2.25f, 100}}), "{0.1,-2.25,100},");
  EXPECT_EQ(DebugUtil::ToJoinString({}), "");
}

}  // namespace
}  // namespace AppEntry
