// The ASCII helpers: only ASCII letters change case, only the named set is trimmed, hex digits of
// either case read and only lower-case ones pass the strict check.
#include "platform/Ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

TEST(AsciiTest, LowerCasingChangesOnlyAsciiLetters) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"UI/Main_FUI", "ui/main_fui"},
      {"", ""},
      {"@[`{", "@[`{"},                            // the neighbours of A-Z and a-z
      {"\xC3\x89T\xC3\x89", "\xC3\x89t\xC3\x89"},  // UTF-8 bytes stay
      {std::string("A\0B", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AsciiLower(c.in), c.out) << c.out;
  EXPECT_TRUE(EqualsIgnoreAsciiCase("Content-TYPE", "content-type"));
  EXPECT_FALSE(EqualsIgnoreAsciiCase("content-type", "content-typ"));
  EXPECT_FALSE(EqualsIgnoreAsciiCase("[", "{"));  // 'A' - 'a' apart, yet no letters
}

TEST(AsciiTest, TrimRemovesOnlyTheNamedSetAtBothEnds) {
  struct Case {
    std::string in;
    std::string_view chars;
    std::string out;
  } cases[] = {
      {" \t\n\v\f\r42 \r\n", kAsciiSpace, "42"},
      {"a b", kAsciiSpace, "a b"},  // inner space stays
      {" \t ", kAsciiSpace, ""},
      {"", kAsciiSpace, ""},
      {std::string("\0x\0", 3), kAsciiSpace, std::string("\0x\0", 3)},  // NUL is no space
      {"\x85x\xA0", kAsciiSpace, "\x85x\xA0"},                          // nor NEL or NBSP bytes
      {" \va\f\r\n", kHeaderSpace, "\va\f"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TrimAscii(c.in, c.chars), c.out) << c.out;
  for (char c : std::string(" \t\n\v\f\r"))
    EXPECT_TRUE(IsAsciiSpace(c)) << int(c);
  for (char c : std::string("\b\x0e\x1f\x7f\x85\xA0\0", 7))
    EXPECT_FALSE(IsAsciiSpace(c)) << int(c);
}

TEST(AsciiTest, HexDigitsReadInEitherCaseAndTheStrictFormIsLowerCase) {
  EXPECT_EQ(HexDigitValue('0'), 0);
  EXPECT_EQ(HexDigitValue('9'), 9);
  EXPECT_EQ(HexDigitValue('a'), 10);
  EXPECT_EQ(HexDigitValue('F'), 15);
  for (char c : std::string("/:@G`g \xC0"))
    EXPECT_EQ(HexDigitValue(c), -1) << int(c);

  const std::string md5 = "0123456789abcdef0123456789abcdef";
  EXPECT_TRUE(IsLowerHex(md5, 32));
  EXPECT_FALSE(IsLowerHex(md5, 31));
  EXPECT_FALSE(IsLowerHex(md5.substr(1), 32));
  EXPECT_FALSE(IsLowerHex("0123456789ABCDEF0123456789abcdef", 32));
  EXPECT_FALSE(IsLowerHex("0123456789abcdeg0123456789abcdef", 32));

  std::string out = "%";
  AppendUpperHex(out, 0x00);
  AppendUpperHex(out, 0x9B);
  AppendUpperHex(out, 0xFF);
  EXPECT_EQ(out, "%009BFF");
}

}  // namespace
}  // namespace platform
