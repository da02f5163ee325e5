// ParseJson on texts nobody in the project wrote: one value and white space, no more, and a
// bounded nesting depth whatever the text's size.
#include "platform/Json.h"

#include <gtest/gtest.h>

#include <string>

namespace platformtest {
namespace {

using platform::kMaxJsonDepth;
using platform::ParseJson;

// Depth counts the innermost empty array too: Nested(2) is "[[]]".
std::string Nested(int depth) {
  return std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']');
}
// {"a":{"a":...{}}} with `depth` objects.
std::string NestedObjects(int depth) {
  // The innermost "{}" is one level by itself, so the loop adds depth - 1 openings. For depth 3
  // that is two openings, then "{}", then two closing braces.
  std::string text;
  for (int i = 1; i < depth; ++i)
    text += R"({"a":)";
  return text + "{}" + std::string(static_cast<size_t>(depth - 1), '}');
}

TEST(JsonTest, AcceptsOneValueWithWhiteSpaceAndBoundedNesting) {
  using namespace std::string_literals;
  // The s suffix keeps the full length of literals with a NUL inside. Without it the string would
  // end at the first NUL and the garbage behind it would never reach the parser.
  const struct {
    const char* what;
    std::string text;
    bool accepted;
  } cases[] = {
      {"object", R"({"a": [1, 2]})", true},
      {"white space around", " \t\r\n[1] \n\t ", true},
      {"NUL and garbage after the value", "{\"a\":1}\0garbage"s, false},
      {"NUL alone after the value", "[1]\0"s, false},
      {"NUL before the value", "\0[1]"s, false},
      {"garbage after the value", "[1] x", false},
      {"a second value", "[1][2]", false},
      {"escaped NUL in a string", R"(["\u0000"])", true},
      {"arrays at the depth limit", Nested(kMaxJsonDepth), true},
      {"arrays one past the limit", Nested(kMaxJsonDepth + 1), false},
      {"objects at the depth limit", NestedObjects(kMaxJsonDepth), true},
      {"objects one past the limit", NestedObjects(kMaxJsonDepth + 1), false},
      {"objects and arrays past the limit", "[" + NestedObjects(kMaxJsonDepth) + "]", false},
      {"brackets inside a string do not nest", "[\"" + std::string(10000, '[') + "\"]", true},
      {"an escaped quote keeps the string open", R"(["\"[[[[", 1])", true},
      {"ten megabytes of [", std::string(10 << 20, '['), false},
  };
  // The pairs at the limit and one past it pin the exact bound. An array around objects at the
  // limit must fail, which shows that both kinds count towards one depth.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ParseJson(c.text).has_value(), c.accepted);
  }
  // Walks down kMaxJsonDepth - 1 steps from the outermost array, so it must land on the innermost,
  // empty one. This shows that the accepted text is kept at full depth.
  auto deep = ParseJson(Nested(kMaxJsonDepth));
  ASSERT_TRUE(deep);
  const platform::Json* inner = &*deep;
  for (int i = 1; i < kMaxJsonDepth; ++i)
    inner = &(*inner)[0];
  EXPECT_TRUE(inner->is_array() && inner->empty());
}

}  // namespace
}  // namespace platformtest
