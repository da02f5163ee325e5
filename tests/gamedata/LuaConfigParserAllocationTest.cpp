// Numbers, bools and vectors are read without touching the heap: a table of such rows costs one
// allocation per row, besides the parse's own few growing arrays.
#include <gtest/gtest.h>

#include <string>

#include "gamedata/LuaConfigParser.h"
#include "support/CountingAllocator.h"

namespace {

using AppEntry::LuaRowSchema;
using AppEntry::LuaSchemaBuilder;

struct NumberRow {
  uint32_t u = 0;
  int32_t i = 0;
  int64_t l = 0;
  float f = 0;
  bool b = false;
  EliminateCore::Proto::Vector2_Int v2i;
  EliminateCore::Proto::Vector2_Float v2f;
  EliminateCore::Proto::Vector3_Int v3i;
  EliminateCore::Proto::Vector3_Float v3f;
  static const LuaRowSchema& LuaSchema() {
    static const LuaRowSchema s = LuaSchemaBuilder<NumberRow>("NumberRow")
                                      .Property("u", &NumberRow::u)
                                      .Property("i", &NumberRow::i)
                                      .Property("l", &NumberRow::l)
                                      .Property("f", &NumberRow::f)
                                      .Property("b", &NumberRow::b)
                                      .Property("v2i", &NumberRow::v2i)
                                      .Property("v2f", &NumberRow::v2f)
                                      .Property("v3i", &NumberRow::v3i)
                                      .Property("v3f", &NumberRow::v3f)
                                      .Build();
    return s;
  }
};

long AllocationsOfParse(int rows) {
  std::string text =
      "return {\n{\n1,\n},\n{\n\"u\",\"i\",\"l\",\"f\",\"b\",\"v2i\",\"v2f\",\"v3i\",\"v3f\",\n},\n{\n";
  for (int r = 0; r < rows; ++r)
    text +=
        "{" + std::to_string(r) + ",-7,9223372036854775807,3.25,true,{1,2},{0.5,1},{1,2,3},{1,2.5,3},},\n";
  text += "},\n";
  const long before = testsupport::Allocations();
  auto table = AppEntry::LuaConfigParser::ParseText<int32_t, NumberRow>(text);
  return testsupport::Allocations() - before;
}

TEST(LuaConfigParserAllocationTest, OneAllocationPerRowOfNumbersBoolsAndVectors) {
  (void)AllocationsOfParse(1);  // the schema, built once
  // 4096 more rows: 4096 rows and one more doubling of the row list.
  const long extra = AllocationsOfParse(8192) - AllocationsOfParse(4096);
  EXPECT_GE(extra, 4096);
  EXPECT_LE(extra, 4097);
}

}  // namespace
