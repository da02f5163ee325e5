// Control characters of outside text shown as escapes; everything else kept as it is.
#include "platform/TextEscape.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

TEST(TextEscapeTest, ControlsBecomeVisibleEscapesAndOtherTextStays) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"HTTP/1.1 500 Internal Server Error", "HTTP/1.1 500 Internal Server Error"},
      {"", ""},
      {"\x1b]0;owned\x07\x1b[5mBlink\x1b[0m", "\\x1B]0;owned\\x07\\x1B[5mBlink\\x1B[0m"},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"del\x7f", "del\\x7F"},
      // C1 controls as UTF-8: CSI and NEL.
      {"\xc2\x9b"
       "5m\xc2\x85",
       "\\u009B5m\\u0085"},
      // Valid UTF-8 beside them stays, U+00A0 and U+FFFD included.
      {"\xc3\xa9t\xc3\xa9 \xe5\x90\x8d\xc2\xa0\xef\xbf\xbd",
       "\xc3\xa9t\xc3\xa9 \xe5\x90\x8d\xc2\xa0\xef\xbf\xbd"},
      // A lone C1 byte (8-bit CSI on some terminals), a cut sequence, an overlong ESC.
      {"\x9b"
       "5m",
       "\\x9B5m"},
      {"cut\xe5\x90", "cut\\xE5\\x90"},
      {"\xc0\x9b", "\\xC0\\x9B"},
      // A backslash stays: escaping twice changes nothing more.
      {"C:\\x1B", "C:\\x1B"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeControls(c.in), c.out) << c.out;
    EXPECT_EQ(EscapeControls(EscapeControls(c.in)), c.out) << c.out;
  }
}

TEST(TextEscapeTest, LineBreaksOfALayoutCanStay) {
  EXPECT_EQ(EscapeControls("one\ntwo\r\x1b[2J\n", LineBreaks::Keep), "one\ntwo\\r\\x1B[2J\n");
}

}  // namespace
}  // namespace platform
