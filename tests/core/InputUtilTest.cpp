/*
 * Tests text weighing, truncation by weight, and the touch predicates. A 16-bit unit weighs 1,
 * except that an ideograph weighs the caller's cn, and truncation keeps the longest prefix that
 * fits without splitting a surrogate pair. The UTF-8 forms must give the same results as the
 * UTF-16 ones. Touch state is fed in through the platform's input, and the predicates judge it by
 * the first touch alone.
 */
#include "core/InputUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Input.h"
#include "platform/TestReset.h"

namespace AppEntry {
namespace {

class InputUtilTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::TestReset::ResetAll(); }
};

// U+1F600 is one character outside the 16-bit range: the pair D83D DE00.
#define PAIR u"\U0001F600"

TEST_F(InputUtilTest, WeighsIdeographsPairsAndTheRest) {
  struct Case {
    std::u16string text;
    int cn;
    int weight;
  } cases[] = {
      {u"", 2, 0},
      {u"ab\u4E2D", 2, 4},
      {PAIR, 2, 2},
      {PAIR, 5, 2},                         // a pair is no ideograph
      {u"\u4E00\u9FBB\u4DFF\u9FBC", 2, 6},  // only U+4E00..U+9FBB weigh cn
      {u"\u4E2D\u6587", 3, 6},
      {u"\u4E2D", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case weight " << c.weight << " size " << c.text.size());
    // With cn 2, "ab" and one ideograph weigh 1 + 1 + 2 = 4. The range case weighs 2 + 2 + 1 + 1 =
    // 6, as its last two characters lie just outside the range. A pair weighs 2 for its two units,
    // whatever cn is.
    EXPECT_EQ(InputUtil::GetStringNum(c.text, c.cn), c.weight);
  }
  EXPECT_TRUE(InputUtil::CheckChinese(u'\u4E00'));
  EXPECT_TRUE(InputUtil::CheckChinese(u'\u9FBB'));
  EXPECT_FALSE(InputUtil::CheckChinese(u'\u9FBC'));
  EXPECT_FALSE(InputUtil::CheckChinese(u'\u4DFF'));
}

TEST_F(InputUtilTest, TruncatesToTheLongestPrefixWithinTheLimit) {
  struct Case {
    std::u16string text;
    int length;
    std::u16string expected;
  } cases[] = {
      {u"ab\u4E2D\u6587", 4, u"ab\u4E2D"},
      {u"ab\u4E2D\u6587", 5, u"ab\u4E2D"},
      {u"ab\u4E2D\u6587", 6, u"ab\u4E2D\u6587"},
      {u"ab\u4E2D\u6587", 3, u"ab"},  // an ideograph is not split across the limit
      {u"a" PAIR, 2, u"a" PAIR},      // the pair starts at the limit: kept whole, weight 3
      {u"a" PAIR, 1, u"a"},
      {u"ab" PAIR, 2, u"ab"},
      {PAIR PAIR, 3, PAIR PAIR},  // weight 4 = length + 1
      {PAIR u"b", 1, PAIR},
      {u"abc", 0, u""},
      {u"", 3, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "length " << c.length << " size " << c.text.size());
    // The result can exceed the limit by one. With "a" and a pair at limit 2, the pair's first
    // unit brings the weight to 2 and the second is kept with it, giving 3. With "ab" the limit is
    // already reached, so the pair is dropped whole.
    EXPECT_EQ(InputUtil::TruncateText(c.text, c.length, 2), c.expected);
  }
}

TEST_F(InputUtilTest, Utf8FormsConvertAndKeepCharactersWhole) {
  EXPECT_EQ(InputUtil::GetStringNum(std::string("ab\xE4\xB8\xAD"), 2), 4);    // "ab" U+4E2D
  EXPECT_EQ(InputUtil::GetStringNum(std::string("\xF0\x9F\x98\x80"), 2), 2);  // U+1F600
  // The literal is split because a hex escape takes every hex digit after it, and "a" would become
  // part of the escape.
  EXPECT_EQ(InputUtil::GetStringNum(std::string("\xFF"
                                                "a"),
                                    2),
            2);  // bad byte: one U+FFFD
  EXPECT_EQ(InputUtil::TruncateText(std::string("ab\xE4\xB8\xAD\xE6\x96\x87"), 4, 2), "ab\xE4\xB8\xAD");
  // After the pair the weight is 3, already over the limit of 2, so "z" is dropped.
  EXPECT_EQ(InputUtil::TruncateText(std::string("a\xF0\x9F\x98\x80z"), 2, 2), "a\xF0\x9F\x98\x80");
  EXPECT_EQ(InputUtil::TruncateText(std::string("a\xF0\x9F\x98\x80z"), 1, 2), "a");
}

TEST_F(InputUtilTest, TouchPredicatesReadTheFirstTouch) {
  using P = platform::TouchPhase;
  struct Case {
    const char* name;
    std::vector<P> phases;
    bool has, down, touch, up;
  } cases[] = {
      {"none", {}, false, false, false, false},
      {"began", {P::Began}, true, true, false, false},
      {"moved", {P::Moved}, true, false, true, false},
      {"stationary", {P::Stationary}, true, false, true, false},
      {"ended", {P::Ended}, true, false, false, true},
      {"cancelled", {P::Canceled}, true, false, false, false},
      {"second touch ignored", {P::Moved, P::Began}, true, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<platform::Touch> touches;
    for (P p : c.phases)
      touches.push_back({static_cast<int>(touches.size()), p, {}});
    platform::Input::SetTouches(touches);
    EXPECT_EQ(InputUtil::HasTouch(), c.has);
    EXPECT_EQ(InputUtil::IsTouchDown(), c.down);
    EXPECT_EQ(InputUtil::IsTouch(), c.touch);
    EXPECT_EQ(InputUtil::IsTouchUp(), c.up);
    // A cancelled touch is still a touch but neither down, held nor up, so HasTouch is true while
    // IsPress is false.
    EXPECT_EQ(InputUtil::IsPress(), c.down || c.touch || c.up);
  }
}

// No touch is set here: the delta comes from the two axes alone.
TEST_F(InputUtilTest, TouchDeltaIsTheMouseAxes) {
  platform::Input::SetAxis("Mouse X", 1.5f);
  platform::Input::SetAxis("Mouse Y", -2.0f);
  EXPECT_EQ(InputUtil::TouchDeltaPosition(), (platform::Vector2{1.5f, -2.0f}));
}

}  // namespace
}  // namespace AppEntry
