// ParseJson on texts nobody in the project wrote: one value and white space, no more, and a
// bounded nesting depth whatever the text's size; objects in the text's key order, a repeated key
// in its first place with its last value, as the library's own reader has them.
#include "platform/Json.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace platformtest {
namespace {

using platform::Json;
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

// {"k0":0,"k1":1,...} with `count` keys, then the keys named in `again` once more with the
// value -1.
std::string WideObject(int count, const std::vector<int>& again = {}) {
  std::string text = "{";
  for (int i = 0; i < count; ++i)
    text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  for (int i : again)
    text += ",\"k" + std::to_string(i) + "\":-1";
  return text + "}";
}

TEST(JsonTest, ObjectsReadAsTheLibrarysReaderReadsThem) {
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"keys out of order", R"({"b":1,"a":2,"c":{"z":1,"y":2}})"},
      {"a repeated key", R"({"a":1,"b":2,"a":3})"},
      {"a repeated key whose first value is an object", R"({"a":{"x":[1,{"y":2}]},"b":0,"a":"s"})"},
      {"a repeated key whose last value is an object", R"({"a":1,"a":{"b":1,"b":2}})"},
      {"the same key in sibling and nested objects", R"([{"a":1},{"a":2,"a":3},{"a":{"a":4}}])"},
      {"an escaped key equal to a plain one", R"({"\u00e9":1,"\u00c9":2,"é":3})"},
      {"the empty key", R"({"":1,"x":2,"":3})"},
      {"a wide object", WideObject(40)},
      {"a wide object repeating keys from both ends", WideObject(40, {0, 39, 7, 8, 0})},
      {"objects inside a wide object", "[" + WideObject(20, {3}) + "," + WideObject(20, {19}) + "]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<Json> ours = ParseJson(c.text);
    ASSERT_TRUE(ours);
    const Json theirs = Json::parse(c.text);
    EXPECT_EQ(*ours, theirs);  // ordered: the same keys in the same order
    EXPECT_EQ(ours->dump(), theirs.dump());
  }
}

// Many keys, repeated ones among them: every key once, in the place of its first appearance,
// each found by the library's own lookup.
TEST(JsonTest, AnObjectOfManyKeysKeepsEachInItsFirstPlace) {
  const int count = 50000;
  std::optional<Json> json = ParseJson(WideObject(count, {0, 12345, count - 1}));
  ASSERT_TRUE(json && json->is_object());
  ASSERT_EQ(json->size(), static_cast<size_t>(count));
  int i = 0;
  for (const auto& [key, value] : json->items()) {
    ASSERT_EQ(key, "k" + std::to_string(i));
    ASSERT_EQ(value, i == 0 || i == 12345 || i == count - 1 ? -1 : i);
    ++i;
  }
  EXPECT_EQ((*json)["k4999"], 4999);
}

}  // namespace
}  // namespace platformtest
