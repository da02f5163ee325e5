/*
 * Pins the exact text of the {"Items":[...]} wrapper, then feeds that text back in to show that
 * writing and reading undo each other. Reward uses converters made by the library's macro and Cell
 * uses hand-written ones, so both ways of describing a game type go through the same template
 * calls. The last test separates bad syntax, a wrong outer shape and a wrong element type by the
 * exception each one raises.
 */
#include "core/JsonUtilityArrays.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/TestReset.h"

namespace game {
// A game type with the usual plain-json converters.
struct Reward {
  std::string name;
  int count = 0;
  friend bool operator==(const Reward&, const Reward&) = default;
};
// Stands in the same namespace as Reward, because the converters it makes are found by
// argument-dependent lookup.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Reward, name, count)

// A game type with ordered-json converters: its fields keep their order.
struct Cell {
  int y = 0;
  int x = 0;
  friend bool operator==(const Cell&, const Cell&) = default;
};
inline void to_json(platform::Json& j, const Cell& c) {
  j = platform::Json{{"y", c.y}, {"x", c.x}};
}
inline void from_json(const platform::Json& j, Cell& c) {
  j.at("y").get_to(c.y);
  j.at("x").get_to(c.x);
}
}  // namespace game

namespace AppEntry {
namespace {

class JsonUtilityArraysTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::TestReset::ResetAll(); }
};

TEST_F(JsonUtilityArraysTest, WritesTheWrapperCompactOrIndented) {
  EXPECT_EQ(JsonUtilityArrays::ToJson(std::vector<int>{1, 2}), R"({"Items":[1,2]})");
  EXPECT_EQ(JsonUtilityArrays::ToJson(std::vector<int>{}), R"({"Items":[]})");
  EXPECT_EQ(JsonUtilityArrays::ToJson(std::vector<int>{1}, true), "{\n    \"Items\": [\n        1\n    ]\n}");
  // Sorted keys would put x before y, so this fails if Cell passes through a json type that sorts.
  EXPECT_EQ(JsonUtilityArrays::ToJson(std::vector<game::Cell>{{1, 2}}), R"({"Items":[{"y":1,"x":2}]})");
}

TEST_F(JsonUtilityArraysTest, ReadsBackWhatItWrote) {
  std::vector<game::Reward> rewards{{"gold", 5}, {"gem", 1}};
  EXPECT_EQ(JsonUtilityArrays::FromJson<game::Reward>(JsonUtilityArrays::ToJson(rewards)), rewards);
  std::vector<game::Cell> cells{{1, 2}, {3, 4}};
  EXPECT_EQ(JsonUtilityArrays::FromJson<game::Cell>(JsonUtilityArrays::ToJson(cells, true)), cells);
  // A missing Items and a null Items are both read as no elements, not as an error.
  EXPECT_TRUE(JsonUtilityArrays::FromJson<int>(R"({"Other":[1]})").empty());
  EXPECT_TRUE(JsonUtilityArrays::FromJson<int>(R"({"Items":null})").empty());
}

TEST_F(JsonUtilityArraysTest, ParserErrorsReachTheCaller) {
  EXPECT_THROW(JsonUtilityArrays::FromJson<int>("{\"Items\":[1,"), nlohmann::json::parse_error);
  // Valid JSON, but the outermost value is an array and not the wrapper object.
  EXPECT_THROW(JsonUtilityArrays::FromJson<int>("[1,2]"), std::invalid_argument);
  EXPECT_THROW(JsonUtilityArrays::FromJson<int>(R"({"Items":["a"]})"), nlohmann::json::type_error);
  // Outside text: a NUL would end the parse early, and deep nesting would build a value per level.
  EXPECT_THROW(JsonUtilityArrays::FromJson<int>(std::string("{\"Items\":[1]}\0junk", 17)),
               std::invalid_argument);
  EXPECT_THROW(JsonUtilityArrays::FromJson<int>("{\"Items\":" + std::string(100000, '[')),
               std::invalid_argument);
}

}  // namespace
}  // namespace AppEntry
