// The city index: cells per city id, row-major, over square and non-square maps.
#include <gtest/gtest.h>

#include "gamedata/BigMapLoaderHelper.h"
#include "support/EngineFixture.h"

namespace {

using AppEntry::BigMapLoaderHelper;
using platform::Vector2Int;
using Cells = BigMapLoaderHelper::CityCells;

class BigMapLoaderHelperTest : public testsupport::EngineTest {};

TEST_F(BigMapLoaderHelperTest, CellsPerCity) {
  struct Case {
    std::vector<int16_t> layer;
    int32_t width, height;
    Cells expected;
  };
  // Expected positions are {x, y}, taken from the cell index as x = index % width and y = index /
  // width. In the 2 by 3 layer, the 8 at index 5 lands on {1, 2}. Positions under one id stay in
  // scan order.
  const std::vector<Case> cases = {
      {{5, 5, 0, 5}, 2, 2, {{5, {{0, 0}, {1, 0}, {1, 1}}}, {0, {{0, 1}}}}},
      // non-square: every cell keeps its own position
      {{1, 2, 3, 4, 5, 6},
       3,
       2,
       {{1, {{0, 0}}}, {2, {{1, 0}}}, {3, {{2, 0}}}, {4, {{0, 1}}}, {5, {{1, 1}}}, {6, {{2, 1}}}}},
      {{7, 7, 7, 7, 7, 8}, 2, 3, {{7, {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}}}, {8, {{1, 2}}}}},
      // ids widen with their sign
      {{-1, 32767, -32768}, 3, 1, {{-1, {{0, 0}}}, {32767, {{1, 0}}}, {-32768, {{2, 0}}}}},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so that the count below sees the timing line of this call alone.
    log_->Clear();
    Cells cells{{99, {{9, 9}}}};  // emptied first
    BigMapLoaderHelper::SaveCityId2Pos(c.layer, cells, c.width, c.height);
    EXPECT_EQ(cells, c.expected);
    EXPECT_EQ(log_->Count("costTime:"), 1);
  }
}

// Both kinds of unusable input return before the map is emptied, but only bad sizes are logged: an
// empty layer is silent even with a valid 2 by 2 size, while each of the three bad sizes adds one
// error.
TEST_F(BigMapLoaderHelperTest, EmptyLayerAndBadSizesLeaveTheMap) {
  const Cells before{{3, {{1, 2}}}};
  Cells cells = before;
  BigMapLoaderHelper::SaveCityId2Pos({}, cells, 2, 2);
  EXPECT_EQ(cells, before);
  EXPECT_TRUE(log_->Lines().empty());
  const std::vector<int16_t> layer{1, 2};
  for (auto [w, h] : {std::pair{0, 2}, {2, 0}, {-1, 2}}) {
    BigMapLoaderHelper::SaveCityId2Pos(layer, cells, w, h);
    EXPECT_EQ(cells, before);
  }
  EXPECT_EQ(log_->Count(platform::LogLevel::Error), 3);
}

}  // namespace
