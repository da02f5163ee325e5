/*
 * Pins down how version texts of two to four dot-separated numbers are ordered, how they match a
 * "min-max" range, and which texts are refused. The range test builds on the order fixed by the
 * first one, since both ends are inclusive under that same order. The last test puts malformed
 * texts in each argument position and expects std::invalid_argument, so a bad text cannot pass for
 * a plain "no".
 */
#include "hotupdate/VersionUtils.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace DezezOvuridIrived {
namespace {

TEST(VersionUtilsTest, NewerComparesComponentsWithAbsentOnesLowest) {
  struct Case {
    const char* cur;
    const char* other;
    bool newer;
  };
  const Case cases[] = {
      {"1.2.0", "1.2", true},
      {"1.2.0.0", "1.2.0", true},
      {"1.2", "1.2.0", false},
      {"1.10", "1.9", true},
      {"1.9", "1.10", false},
      {"1.2", "1.2", false},
      {"2.0", "1.99.99.99", true},
      {"1.2.3.4", "1.2.3.5", false},
      {" +1 . 3 ", "1.2", true},
      {"1.2.3\r", "1.2.2", true},  // white space, "+" and a CR
      {"2147483647.0", "2147483646.9", true},
      {"01.002", "1.2", false},  // leading zeros are the same number
  };
  for (const Case& c : cases)
    EXPECT_EQ(VersionUtils::IsNewVersion(c.cur, c.other), c.newer) << c.cur << " vs " << c.other;
}

TEST(VersionUtilsTest, RangeEdges) {
  EXPECT_TRUE(VersionUtils::IsValidateVersion("1.0", "1.0-2.0"));
  EXPECT_TRUE(VersionUtils::IsValidateVersion("1.5.3", "1.0-2.0"));
  EXPECT_TRUE(VersionUtils::IsValidateVersion("2.0", "1.0-2.0"));
  EXPECT_FALSE(VersionUtils::IsValidateVersion("2.0.0", "1.0-2.0"));  // above: 2.0 < 2.0.0
  EXPECT_FALSE(VersionUtils::IsValidateVersion("0.9", "1.0-2.0"));
  EXPECT_TRUE(VersionUtils::IsValidateVersion("1.5", "1.0-2.0-0.1"));  // further pieces ignored
  EXPECT_FALSE(VersionUtils::IsValidateVersion("1.5", "2.0-1.0"));     // an empty range

  // Only the upper end counts here: 0.1 lies outside the range too, but below it, so the answer is
  // false.
  EXPECT_TRUE(VersionUtils::IsSuperVersion("2.1", "1.0-2.0"));
  EXPECT_TRUE(VersionUtils::IsSuperVersion("2.0.0", "1.0-2.0"));
  EXPECT_FALSE(VersionUtils::IsSuperVersion("2.0", "1.0-2.0"));
  EXPECT_FALSE(VersionUtils::IsSuperVersion("0.1", "1.0-2.0"));
  EXPECT_TRUE(VersionUtils::IsSuperVersion("3.0", "junk-2.0"));  // min is not parsed
  EXPECT_THROW(VersionUtils::IsValidateVersion("1.0", "junk-2.0"), std::invalid_argument);
}

TEST(VersionUtilsTest, MalformedTextsThrowInsteadOfAnsweringFalse) {
  const char* bad[] = {"",
                       "1",
                       "1.2.3.4.5",
                       "1.-2",
                       "a.b",
                       "1..2",
                       "1.2.",
                       ".1.2",
                       "1.2 3",
                       "-0.1",
                       "1.2147483648",
                       "1.0x",
                       "+.1",
                       "++1.2",
                       "\xEF\xBB\xBF"
                       "1.2"};
  for (const char* text : bad) {
    // IsVersionText is the one call that reports a bad text by its result instead of throwing.
    EXPECT_FALSE(VersionUtils::IsVersionText(text)) << text;
    EXPECT_THROW(VersionUtils::IsNewVersion(text, "1.0"), std::invalid_argument) << text;
    EXPECT_THROW(VersionUtils::IsNewVersion("1.0", text), std::invalid_argument) << text;
    EXPECT_THROW(VersionUtils::IsValidateVersion(text, "1.0-2.0"), std::invalid_argument) << text;
    // The bad text becomes the max. With "-0.1" the range reads "1.0--0.1", whose second piece is
    // empty, so it still throws.
    EXPECT_THROW(VersionUtils::IsSuperVersion("1.0", std::string("1.0-") + text), std::invalid_argument)
        << text;
  }
  for (const char* range : {"1.0", "", "1.0.2.0"}) {
    EXPECT_THROW(VersionUtils::IsValidateVersion("1.0", range), std::invalid_argument) << range;
    EXPECT_THROW(VersionUtils::IsSuperVersion("1.0", range), std::invalid_argument) << range;
  }
}

}  // namespace
}  // namespace DezezOvuridIrived
